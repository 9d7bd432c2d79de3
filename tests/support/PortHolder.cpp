#include "tests/support/PortHolder.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace {

constexpr int startTimeoutMs = 10000;

} // namespace

PortHolder::PortHolder(const QString &device)
{
    m_process.setProgram(QStringLiteral(TESSALINE_PORT_HOLDER));
    m_process.setArguments({ device });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(startTimeoutMs)) {
        return;
    }
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running
        && !deadline.hasExpired()) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_holding = m_process.readLine().trimmed() == "held";
}

PortHolder::~PortHolder()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Its input ends, so it lets the device go and exits by itself.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(startTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(startTimeoutMs);
    }
}

QString PortHolder::programName()
{
    return QFileInfo(QStringLiteral(TESSALINE_PORT_HOLDER)).fileName();
}
