/*
 * Builds the list of serial devices from udev links, sysfs and Qt Serial Port, and keeps it
 * current. DeviceTreeAdapters resolves by-id links to nodes and climbs sysfs for the USB identity;
 * SystemAdapters starts from that list, adds the ports without a link and fills empty fields.
 * SerialAdapters holds the result: a folder change starts a timer, its timeout runs scan(), and
 * scan() replaces the list before it signals. Lookups read that stored list and do not ask the
 * system for its ports.
 */
#include "components/SerialAdapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

// From the tty's device up to the USB device is two or three folders; a tree deeper than this
// holds no USB identity for it.
constexpr int maxFoldersUp = 6;

// Trimming drops the newline that ends a sysfs value. A file that cannot be opened gives the same
// empty string as a blank one.
QString attribute(const QString &folder, const char *name)
{
    QFile file(folder + u'/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(256)).trimmed();
}

// The ids are hexadecimal text without a prefix: "0403" gives 1027. A missing file fails the
// conversion and gives -1, the header's mark for no id.
int hexAttribute(const QString &folder, const char *name)
{
    bool ok = false;
    const int value = attribute(folder, name).toInt(&ok, 16);
    return ok ? value : -1;
}

} // namespace

bool SerialAdapter::isNamedBy(const QString &named) const
{
    if (named.isEmpty()) {
        return false;
    }
    // Compared as text first, so a listed name still matches after its node has gone.
    if (named == device || named == byIdLink) {
        return true;
    }
    // The resolved path is empty when nothing exists there, and must not match an entry whose
    // device is empty.
    const QString resolved = QFileInfo(named).canonicalFilePath();
    return !resolved.isEmpty() && resolved == device;
}

DeviceTreeAdapters::DeviceTreeAdapters(QString byIdFolder, QString ttyClassFolder)
    : m_byIdFolder(std::move(byIdFolder))
    , m_ttyClassFolder(std::move(ttyClassFolder))
{ }

QList<SerialAdapter> DeviceTreeAdapters::adapters() const
{
    QList<SerialAdapter> result;
    // Links to device nodes count as system files, so QDir::Files alone would miss them.
    const QFileInfoList links
        = QDir(m_byIdFolder)
              .entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString device = link.canonicalFilePath();
        // A link left behind by a device that went.
        if (device.isEmpty()) {
            continue;
        }
        SerialAdapter adapter = identity(device);
        adapter.byIdLink = link.absoluteFilePath();
        result.append(adapter);
    }
    return result;
}

QStringList DeviceTreeAdapters::watchedFolders() const
{
    // For "/dev/serial/by-id" this gives that folder, "/dev/serial" and "/dev".
    const QFileInfo byId(m_byIdFolder);
    return { m_byIdFolder, byId.path(), QFileInfo(byId.path()).path() };
}

SerialAdapter DeviceTreeAdapters::identity(const QString &device) const
{
    SerialAdapter adapter;
    adapter.device = device;
    const QString name = QFileInfo(device).fileName();
    // Resolved first, so that going up follows the real device tree and not the folders the link
    // sits in. A tty without a device gives an empty path and skips the loop.
    QString folder
        = QFileInfo(m_ttyClassFolder + u'/' + name + QStringLiteral("/device")).canonicalFilePath();
    for (int up = 0; up < maxFoldersUp && !folder.isEmpty() && folder != u'/'; ++up) {
        // The nearest folder with an idVendor wins; climbing on could reach a hub, which has ids
        // of its own.
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) {
            adapter.vendorId = hexAttribute(folder, "idVendor");
            adapter.productId = hexAttribute(folder, "idProduct");
            adapter.product = attribute(folder, "product");
            adapter.manufacturer = attribute(folder, "manufacturer");
            adapter.serialNumber = attribute(folder, "serial");
            break;
        }
        folder = QFileInfo(folder).path();
    }
    return adapter;
}

QList<SerialAdapter> SystemAdapters::adapters() const
{
    QList<SerialAdapter> result = m_tree.adapters();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        const QString device = port.systemLocation();
        auto known = std::find_if(result.begin(), result.end(),
            [&device](const SerialAdapter &adapter) { return adapter.device == device; });
        if (known == result.end()) {
            result.append(SerialAdapter { device, {}, {}, {}, {}, -1, -1 });
            // Appending may move the list's storage, so the iterator is taken anew.
            known = result.end() - 1;
        }
        // Where udev names the product, Qt reads the same; sysfs has the last word otherwise.
        if (known->product.isEmpty()) {
            known->product = port.description();
        }
        if (known->manufacturer.isEmpty()) {
            known->manufacturer = port.manufacturer();
        }
        if (known->serialNumber.isEmpty()) {
            known->serialNumber = port.serialNumber();
        }
        // Tested against negative because 0 is a value an id can hold.
        if (known->vendorId < 0 && port.hasVendorIdentifier()) {
            known->vendorId = port.vendorIdentifier();
        }
        if (known->productId < 0 && port.hasProductIdentifier()) {
            known->productId = port.productIdentifier();
        }
    }
    return result;
}

SerialAdapters::SerialAdapters(std::unique_ptr<AdapterSource> source, QObject *parent)
    : QObject(parent)
    , m_source(source ? std::move(source) : std::make_unique<SystemAdapters>())
{
    // Starting a running timer restarts it: changes at 0, 40 and 90 ms lead to one scan at about
    // 190 ms.
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &SerialAdapters::scan);
    connect(
        &m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    // Filled without scan(), as nothing can be connected to the signals yet.
    m_list = m_source->adapters();
    watch();
}

SerialAdapters::~SerialAdapters() = default;

// source must not be null: scan() uses it straight away. The old folders are dropped first, and
// scan() then watches the new source's.
void SerialAdapters::setSource(std::unique_ptr<AdapterSource> source)
{
    m_source = std::move(source);
    const QStringList watched = m_watcher.directories();
    if (!watched.isEmpty()) {
        m_watcher.removePaths(watched);
    }
    scan();
}

// Returns a copy of the first match, which stays valid when a later scan replaces the list.
std::optional<SerialAdapter> SerialAdapters::find(const QString &device) const
{
    for (const SerialAdapter &adapter : m_list) {
        if (adapter.isNamedBy(device)) {
            return adapter;
        }
    }
    return std::nullopt;
}

void SerialAdapters::scan()
{
    QList<SerialAdapter> now = m_source->adapters();
    // Every field and the order count, so a product name that turns up later is a change too.
    const bool differs = now != m_list;
    m_list = std::move(now);
    // A folder made since (the by-id folder with the first link) is watched from here on.
    watch();
    if (differs) {
        Q_EMIT changed();
    }
    Q_EMIT scanned();
}

void SerialAdapters::watch()
{
    const QStringList watched = m_watcher.directories();
    const QStringList folders = m_source->watchedFolders();
    for (const QString &folder : folders) {
        // A folder that does not exist yet is passed over and tried again at the next scan. The
        // watcher forgets a removed folder by itself, so one that is made again is added here.
        if (!watched.contains(folder) && QFileInfo(folder).isDir()) {
            m_watcher.addPath(folder);
        }
    }
}
