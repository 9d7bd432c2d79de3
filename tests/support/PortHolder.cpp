#include "tests/support/PortHolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int startTimeoutMs = 10000;

// Where UUCP programs and Qt put lock files, named as they name a device: Qt drops "/dev/" and
// turns the other slashes into underscores (pts_3), minicom keeps the base name (3).
QString lockFileFor(const QString &device, PortHolder::Way way)
{
    QString name = way == PortHolder::Way::AsciiLockByBaseName ? QFileInfo(device).fileName()
                                                               : device.mid(5);
    name.replace(u'/', u'_');
    return QStringLiteral("/var/lock/LCK..") + name;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

PortHolder::PortHolder(const QString &device, Way way)
{
    QStringList arguments;
    switch (way) {
    case Way::QtPort:
        arguments = QStringList { device };
        break;
    case Way::OpenOnly:
        arguments = QStringList { QStringLiteral("--open"), device };
        break;
    case Way::Flock:
        arguments = QStringList { QStringLiteral("--flock"), device };
        break;
    case Way::AsciiLock:
    case Way::AsciiLockByBaseName:
    case Way::BinaryLock:
        m_lockFile = lockFileFor(device, way);
        arguments = QStringList { way == Way::BinaryLock ? QStringLiteral("--binary-lock")
                                                         : QStringLiteral("--ascii-lock"),
            m_lockFile };
        break;
    }
    m_process.setProgram(QStringLiteral(TESSALINE_PORT_HOLDER));
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_lockFile.clear();
        return;
    }
    m_pid = m_process.processId();
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running
        && !deadline.hasExpired()) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QByteArray said = m_process.readLine().trimmed();
    m_holding = said == "held";
    m_refused = said == "busy";
    if (m_holding && !m_lockFile.isEmpty()) {
        m_lockContent = contentOf(m_lockFile);
    } else {
        m_lockFile.clear();
    }
}

PortHolder::~PortHolder()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Its input ends, so it lets the device go and exits by itself.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(startTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(startTimeoutMs);
        }
    }
    // What a killed holder left, unless another program has put its own lock there since.
    if (!m_lockFile.isEmpty() && contentOf(m_lockFile) == m_lockContent) {
        QFile::remove(m_lockFile);
    }
}

void PortHolder::kill()
{
    m_process.kill();
    m_process.waitForFinished(startTimeoutMs);
    m_holding = false;
}

QString PortHolder::programName()
{
    return QFileInfo(QStringLiteral(TESSALINE_PORT_HOLDER)).fileName();
}
