#pragma once

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// A serial device the system has, with the identity its USB adapter gives when it has one.
struct SerialAdapter
{
    // The device node, links resolved.
    QString device;
    // Its link in the by-id folder, named after the adapter; empty when it has none.
    QString byIdLink;
    QString product;
    QString manufacturer;
    QString serialNumber;
    // -1 when the device tells none.
    int vendorId = -1;
    int productId = -1;

    // Whether device names this adapter: its node, its by-id link, or a link to its node.
    bool isNamedBy(const QString &device) const;
    bool operator==(const SerialAdapter &) const = default;
};

// Where a list of adapters comes from.
class AdapterSource
{
public:
    virtual ~AdapterSource() = default;
    virtual QList<SerialAdapter> adapters() const = 0;
    // The folders whose entries change when an adapter comes or goes.
    virtual QStringList watchedFolders() const = 0;
};

// The adapters as udev lays them out: each link of the by-id folder, with what sysfs keeps of
// the USB device behind its tty. Both folders may be put elsewhere.
class DeviceTreeAdapters : public AdapterSource
{
public:
    static QString defaultByIdFolder() { return QStringLiteral("/dev/serial/by-id"); }
    static QString defaultTtyClassFolder() { return QStringLiteral("/sys/class/tty"); }

    explicit DeviceTreeAdapters(
        QString byIdFolder = defaultByIdFolder(), QString ttyClassFolder = defaultTtyClassFolder());

    // The links that lead to a device, in the order of their names.
    QList<SerialAdapter> adapters() const override;
    // The by-id folder and the two above it, where udev puts the device nodes: a new node, the
    // first link's folders and every later link show there.
    QStringList watchedFolders() const override;
    // What sysfs tells of the USB device behind the tty of this node; only device set when it
    // tells nothing.
    SerialAdapter identity(const QString &device) const;

private:
    QString m_byIdFolder;
    QString m_ttyClassFolder;
};

// The system's own ports as Qt Serial Port finds them, each with its by-id link when it has
// one.
class SystemAdapters : public AdapterSource
{
public:
    QList<SerialAdapter> adapters() const override;
    QStringList watchedFolders() const override { return m_tree.watchedFolders(); }

private:
    DeviceTreeAdapters m_tree;
};

// Follows the adapters: asks its source again shortly after its folders change, and tells when
// the list changed. Between changes it costs nothing: asking the system for its ports takes
// milliseconds, too much to do twice a second for a window that sits idle all day.
class SerialAdapters : public QObject
{
    Q_OBJECT

public:
    // udev makes the node first and its links a little later; a burst of changes is one scan.
    static constexpr int settleTime = 100;

    // Without a source the system's ports are followed. Scans at once and after every change.
    explicit SerialAdapters(std::unique_ptr<AdapterSource> source = {}, QObject *parent = nullptr);
    ~SerialAdapters() override;

    // Follows another source from here, scanned at once.
    void setSource(std::unique_ptr<AdapterSource> source);
    const QList<SerialAdapter> &list() const { return m_list; }
    // The adapter that device names, if any.
    std::optional<SerialAdapter> find(const QString &device) const;
    void scan();

Q_SIGNALS:
    // After every scan: whatever depends on devices coming and going may look again.
    void scanned();
    // The list differs from the one before.
    void changed();

private:
    void watch();

    std::unique_ptr<AdapterSource> m_source;
    QList<SerialAdapter> m_list;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
