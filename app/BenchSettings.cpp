#include "app/BenchSettings.h"

#include "app/BenchTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace {

const QString versionKey = QStringLiteral("Version");

// Another run's write takes a few milliseconds.
constexpr int writeLockWaitMs = 100;

void say(const QString &line)
{
    qWarning().noquote() << QStringLiteral("tessaline: ") + line;
}

// The value of a key as the file holds it: text, or nothing when missing or of another kind.
std::optional<QString> fileText(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    // A value of the INI format is text; a comma makes it a list, "@Variant(" another type.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// The file that a write replaces: a link's target, so a link into a folder of dotfiles stays.
QString writtenFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

// A link that leads back to itself names no file: it can be neither read nor replaced.
bool isLinkLoop(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) != 0 && errno == ELOOP;
}

// A write stages the bench in a file beside the one it replaces; QSettings locks the stage and
// writes it through a temporary of its own. A write killed midway leaves them behind.
QString stageTemplate(const QString &target)
{
    return target + QStringLiteral(".XXXXXX.new");
}

// A write holds this lock from staging to the replacement, so the clean-up at the next start
// leaves a write in progress in another run alone.
QString writeLock(const QString &target)
{
    return target + QStringLiteral(".lock");
}

// What killed writes left beside the target: each stage with QSettings' lock and temporary.
// Stages of earlier versions had no ".new" and count only with QSettings' lock beside them, so
// a file of the user's such as "tessaline.conf.backup" is never taken for one.
void removeInterruptedWrites(const QString &target)
{
    const QFileInfo info(target);
    QDir folder = info.absoluteDir();
    const QRegularExpression leftover(
        QStringLiteral("^(%1\\.[A-Za-z0-9]{6}(\\.new)?)(\\.lock|\\.[A-Za-z0-9]{6})?$")
            .arg(QRegularExpression::escape(info.fileName())));
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    QSet<QString> stages;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = leftover.match(name);
        if (match.hasMatch()
            && (match.hasCaptured(2)
                || names.contains(match.captured(1) + QStringLiteral(".lock")))) {
            stages.insert(match.captured(1));
        }
    }
    // Nothing to clear leaves the folder untouched; a lock of a killed write alone goes too.
    if (stages.isEmpty() && !names.contains(QFileInfo(writeLock(target)).fileName())) {
        return;
    }
    QLockFile writing(writeLock(target));
    if (!writing.tryLock(0)) {
        return;
    }
    for (const QString &stage : std::as_const(stages)) {
        // Taken over only from a process that is gone; a live one keeps its stage.
        QLockFile settingsLock(folder.filePath(stage + QStringLiteral(".lock")));
        if (!settingsLock.tryLock(0)) {
            continue;
        }
        for (const QString &name : names) {
            if (name == stage
                || (name.startsWith(stage + u'.') && name.size() == stage.size() + 7)) {
                folder.remove(name);
            }
        }
    }
}

} // namespace

BenchSettings::BenchSettings(const QString &path)
    : m_path(path)
{ }

QString BenchSettings::DefaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/tessaline/tessaline.conf");
}

BenchState BenchSettings::read()
{
    if (m_path.isEmpty()) {
        return {};
    }
    if (isLinkLoop(m_path)) {
        say(QStringLiteral("cannot read the settings in %1 (%2); starting with the defaults, and "
                           "changes are not kept while the link is so")
                .arg(m_path, qt_error_string(ELOOP)));
        // Said once here for the writes too.
        m_lastWriteFailed = true;
        return {};
    }
    removeInterruptedWrites(writtenFile(m_path));
    if (!QFileInfo::exists(m_path)) {
        return {};
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read the settings in %1 (%2); starting with the defaults")
                .arg(m_path, file.errorString()));
        return {};
    }
    if (file.size() > FileSizeLimit) {
        say(QStringLiteral("the settings in %1 are too large to be ours (%2 bytes); starting with "
                           "the defaults")
                .arg(m_path)
                .arg(file.size()));
        return {};
    }
    file.close();

    const QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() == QSettings::AccessError) {
        say(QStringLiteral("cannot read the settings in %1; starting with the defaults")
                .arg(m_path));
        return {};
    }
    QStringList faults;
    const std::optional<QString> versionText = fileText(settings, versionKey);
    bool versionOk = false;
    const int version = versionText ? versionText->toInt(&versionOk) : 0;
    if (!versionOk || version < 1) {
        faults << versionKey;
    } else if (version > FormatVersion) {
        say(QStringLiteral(
            "the settings in %1 come from a newer version (format %2); starting with "
            "the defaults")
                .arg(m_path)
                .arg(version));
        return {};
    }

    BenchState bench;
    for (const BenchTable::Row &row : BenchTable::rows()) {
        const std::optional<QString> text = fileText(settings, row.key);
        if (!text && row.newer) {
            continue;
        }
        const QVariant value = text ? BenchTable::fromText(row, *text) : QVariant();
        if (value.isValid()) {
            bench.insert(row.key, value);
        } else {
            faults << row.key;
        }
    }

    QStringList damage;
    if (settings.status() == QSettings::FormatError) {
        damage << QStringLiteral("lines that are not settings were skipped");
    }
    if (!faults.isEmpty()) {
        damage << QStringLiteral("missing or invalid, so at the defaults: %1")
                      .arg(faults.join(QStringLiteral(", ")));
    }
    if (!damage.isEmpty()) {
        say(QStringLiteral("the settings in %1 are damaged; %2")
                .arg(m_path, damage.join(QStringLiteral("; "))));
    }
    return bench;
}

bool BenchSettings::write(const BenchState &bench)
{
    if (m_path.isEmpty()) {
        return writeFailed(QStringLiteral("there is no home folder"));
    }
    if (isLinkLoop(m_path)) {
        return writeFailed(qt_error_string(ELOOP));
    }
    const QString target = writtenFile(m_path);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        return writeFailed(QStringLiteral("cannot make the folder %1").arg(folder));
    }
    QLockFile writing(writeLock(target));
    if (!writing.tryLock(writeLockWaitMs)) {
        return writeFailed(QStringLiteral("another run is writing them"));
    }
    // Written beside the file and moved over it in one step, so a crash leaves the old file or
    // the new one, whole. QSettings at the path itself would first read the old file to merge
    // with it, and would give up on one it cannot read.
    QTemporaryFile staged(stageTemplate(target));
    if (!staged.open()) {
        return writeFailed(staged.errorString());
    }
    staged.close();
    {
        QSettings settings(staged.fileName(), QSettings::IniFormat);
        settings.setValue(versionKey, FormatVersion);
        for (const BenchTable::Row &row : BenchTable::rows()) {
            const auto value = bench.constFind(row.key);
            if (value == bench.cend()) {
                continue;
            }
            settings.setValue(
                row.key, row.fitted ? QVariant(row.fitted(value->toString())) : *value);
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return writeFailed(QStringLiteral("cannot write %1").arg(staged.fileName()));
        }
    }
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(staged.fileName()).toStdString(),
        QFile::encodeName(target).toStdString(), error);
    if (error) {
        return writeFailed(QString::fromLocal8Bit(error.message().c_str()));
    }
    staged.setAutoRemove(false);
    m_lastWriteFailed = false;
    return true;
}

bool BenchSettings::writeFailed(const QString &reason)
{
    if (!m_lastWriteFailed) {
        say(QStringLiteral("cannot keep the settings in %1: %2").arg(m_path, reason));
    }
    m_lastWriteFailed = true;
    return false;
}
