#include "app/BenchSettings.h"

#include "components/SerialChoices.h"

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
#include <limits>
#include <system_error>

#include <sys/stat.h>

namespace {

namespace key {
    const QString version = QStringLiteral("Version");
    const QString address = QStringLiteral("Network/Address");
    const QString port = QStringLiteral("Network/Port");
    const QString udpMode = QStringLiteral("Network/UdpMode");
    const QString serverMode = QStringLiteral("Network/ServerMode");
    const QString comPort = QStringLiteral("Serial/Port");
    const QString baud = QStringLiteral("Serial/Baud");
    const QString parity = QStringLiteral("Serial/Parity");
    const QString dataBits = QStringLiteral("Serial/DataBits");
    const QString stopBits = QStringLiteral("Serial/StopBits");
    const QString recordingFolder = QStringLiteral("Folders/Recording");
    const QString filesFolder = QStringLiteral("Folders/Files");
    const QString networkGroup = QStringLiteral("Network/");
    const QString serialGroup = QStringLiteral("Serial/");
    const QString sendHex = QStringLiteral("SendHex");
    const QString showHex = QStringLiteral("ShowHex");
    const QString period = QStringLiteral("Period");
    const QString sendText = QStringLiteral("SendText");
} // namespace key

// What a single-line box holds at most.
constexpr qsizetype lineLimit = 32767;
// Another run's write takes a few milliseconds.
constexpr int writeLockWaitMs = 100;

void say(const QString &line)
{
    qWarning().noquote() << QStringLiteral("tessaline: ") + line;
}

bool fitsLine(const QString &text)
{
    return text.size() <= lineLimit;
}

bool fitsSendBox(const QString &text)
{
    return text.toUtf8().size() <= BenchSettings::SendTextLimit;
}

// The start of a long text that fits the limit, cut between characters.
QString keptSendText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= BenchSettings::SendTextLimit) {
        return text;
    }
    qsizetype cut = BenchSettings::SendTextLimit;
    while (cut > 0 && (static_cast<uchar>(utf8[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return QString::fromUtf8(utf8.first(cut));
}

// Takes the values of a file one key at a time and remembers each key it could not take.
class Reader
{
public:
    explicit Reader(const QSettings &settings)
        : m_settings(settings)
    { }

    template<class Valid> std::optional<QString> text(const QString &key, Valid valid)
    {
        const QVariant value = m_settings.value(key);
        // A value of the INI format is text; a comma makes it a list, "@Variant(" another type.
        if (value.typeId() != QMetaType::QString || !valid(value.toString())) {
            m_faults << key;
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<QString> item(const QString &key, const QStringList &items)
    {
        return text(key, [&items](const QString &value) { return items.contains(value); });
    }

    std::optional<bool> flag(const QString &key)
    {
        const std::optional<QString> value = text(key, [](const QString &value) {
            return value == QLatin1String("true") || value == QLatin1String("false");
        });
        return value ? std::optional<bool>(*value == QLatin1String("true")) : std::nullopt;
    }

    std::optional<int> number(const QString &key, int lowest, int highest)
    {
        const std::optional<QString> value = text(key, [lowest, highest](const QString &value) {
            bool ok = false;
            const int number = value.toInt(&ok);
            return ok && number >= lowest && number <= highest;
        });
        return value ? std::optional<int>(value->toInt()) : std::nullopt;
    }

    BenchState::Panel panel(const QString &group)
    {
        BenchState::Panel panel;
        panel.sendHex = flag(group + key::sendHex);
        panel.showHex = flag(group + key::showHex);
        panel.period = text(group + key::period, fitsLine);
        panel.sendText = text(group + key::sendText, fitsSendBox);
        return panel;
    }

    QStringList faults() const { return m_faults; }

private:
    const QSettings &m_settings;
    QStringList m_faults;
};

template<class T> void store(QSettings &settings, const QString &key, const std::optional<T> &value)
{
    if (value) {
        settings.setValue(key, *value);
    }
}

void storePanel(QSettings &settings, const QString &group, const BenchState::Panel &panel)
{
    store(settings, group + key::sendHex, panel.sendHex);
    store(settings, group + key::showHex, panel.showHex);
    store(settings, group + key::period, panel.period);
    if (panel.sendText) {
        settings.setValue(group + key::sendText, keptSendText(*panel.sendText));
    }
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
    Reader reader(settings);
    const std::optional<int> version
        = reader.number(key::version, 1, std::numeric_limits<int>::max());
    if (version && *version > FormatVersion) {
        say(QStringLiteral(
            "the settings in %1 come from a newer version (format %2); starting with "
            "the defaults")
                .arg(m_path)
                .arg(*version));
        return {};
    }

    BenchState bench;
    bench.address = reader.text(key::address, fitsLine);
    bench.port = reader.text(key::port, fitsLine);
    bench.udpMode = reader.flag(key::udpMode);
    bench.serverMode = reader.flag(key::serverMode);
    bench.network = reader.panel(key::networkGroup);
    bench.comPort = reader.number(key::comPort, SerialChoices::FirstPort, SerialChoices::LastPort);
    bench.baud = reader.item(key::baud, SerialChoices::baudItems());
    bench.parity = reader.item(key::parity, SerialChoices::parityItems());
    bench.dataBits = reader.item(key::dataBits, SerialChoices::dataBitsItems());
    bench.stopBits = reader.item(key::stopBits, SerialChoices::stopBitsItems());
    bench.serial = reader.panel(key::serialGroup);
    m_recordingFolder = reader.text(key::recordingFolder, fitsLine).value_or(QString());
    m_filesFolder = reader.text(key::filesFolder, fitsLine).value_or(QString());

    QStringList damage;
    if (settings.status() == QSettings::FormatError) {
        damage << QStringLiteral("lines that are not settings were skipped");
    }
    if (!reader.faults().isEmpty()) {
        damage << QStringLiteral("missing or invalid, so at the defaults: %1")
                      .arg(reader.faults().join(QStringLiteral(", ")));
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
        settings.setValue(key::version, FormatVersion);
        store(settings, key::address, bench.address);
        store(settings, key::port, bench.port);
        store(settings, key::udpMode, bench.udpMode);
        store(settings, key::serverMode, bench.serverMode);
        storePanel(settings, key::networkGroup, bench.network);
        store(settings, key::comPort, bench.comPort);
        store(settings, key::baud, bench.baud);
        store(settings, key::parity, bench.parity);
        store(settings, key::dataBits, bench.dataBits);
        store(settings, key::stopBits, bench.stopBits);
        storePanel(settings, key::serialGroup, bench.serial);
        settings.setValue(key::recordingFolder, m_recordingFolder);
        settings.setValue(key::filesFolder, m_filesFolder);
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
