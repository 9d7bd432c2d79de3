/*
 * Lays out, under one temporary folder, the files, folders and symbolic links that lead from a tty
 * name to its USB attributes. plug() builds an adapter's part and link() adds the by-id entry, at
 * once or later. pull() finds the pieces again by name and identity, so it needs the same ones.
 * The tree goes with this object, so a source from it has nothing to read afterwards.
 */
#include "tests/support/FakeDeviceTree.h"

#include "tests/support/Files.h"

#include <QDir>
#include <QFile>

FakeDeviceTree::FakeDeviceTree()
{
    // Like /dev, the folder of the nodes is there before any adapter.
    QDir(m_dir.path()).mkdir(QStringLiteral("dev"));
}

QString FakeDeviceTree::byIdFolder() const
{
    return m_dir.filePath(QStringLiteral("dev/serial/by-id"));
}

QString FakeDeviceTree::ttyClassFolder() const
{
    return m_dir.filePath(QStringLiteral("sys/class/tty"));
}

QString FakeDeviceTree::node(const QString &name) const
{
    return m_dir.filePath(QStringLiteral("dev/") + name);
}

QString FakeDeviceTree::byIdLink(const Identity &identity) const
{
    // Copied because replace() edits in place. Manufacturer "My Maker", product "USB Serial" and
    // serial "A1" give usb-My_Maker_USB_Serial_A1-if00-port0; the serial number is not altered.
    QString manufacturer = identity.manufacturer;
    QString product = identity.product;
    return byIdFolder()
        + QStringLiteral("/usb-%1_%2_%3-if00-port0")
              .arg(manufacturer.replace(u' ', u'_'), product.replace(u' ', u'_'),
                  identity.serialNumber);
}

std::unique_ptr<AdapterSource> FakeDeviceTree::source() const
{
    return std::make_unique<DeviceTreeAdapters>(byIdFolder(), ttyClassFolder());
}

QString FakeDeviceTree::usbFolder(const QString &name) const
{
    return m_dir.filePath(QStringLiteral("sys/devices/usb1/1-") + name);
}

bool FakeDeviceTree::plug(const QString &name, const Identity &identity, bool withLink)
{
    // sysfs: the USB device, its interface, the tty below it, and the class entry leading there.
    const QString usb = usbFolder(name);
    // The attributes stand two levels above the tty folder, and each name has a USB folder of its
    // own, so adapters do not overwrite each other's.
    const QString tty = usb + QStringLiteral("/1-1:1.0/") + name;
    const QString classEntry = ttyClassFolder() + u'/' + name;
    // Four lowercase digits and a newline: 1027 becomes "0403".
    const auto hex = [](int id) { return QStringLiteral("%1\n").arg(id, 4, 16, QLatin1Char('0')); };
    // Stops at the first step that fails. The node comes last, so it never appears before its
    // attributes are readable.
    bool ok = QDir().mkpath(tty) && QDir().mkpath(classEntry)
        && QFile::link(tty, classEntry + QStringLiteral("/device"))
        && writeFile(usb + QStringLiteral("/idVendor"), hex(identity.vendorId).toUtf8())
        && writeFile(usb + QStringLiteral("/idProduct"), hex(identity.productId).toUtf8())
        && writeFile(usb + QStringLiteral("/product"), (identity.product + u'\n').toUtf8())
        && writeFile(
            usb + QStringLiteral("/manufacturer"), (identity.manufacturer + u'\n').toUtf8())
        && writeFile(usb + QStringLiteral("/serial"), (identity.serialNumber + u'\n').toUtf8())
        && writeFile(node(name), {});
    return ok && (!withLink || link(name, identity));
}

bool FakeDeviceTree::link(const QString &name, const Identity &identity)
{
    // udev's links are relative: ../../ttyUSB0.
    return QDir().mkpath(byIdFolder())
        && QFile::link(QStringLiteral("../../") + name, byIdLink(identity));
}

bool FakeDeviceTree::pull(const QString &name, const Identity &identity)
{
    // These results are ignored, as an adapter plugged without its by-id link has none to remove.
    // A missing node does make the call false.
    QFile::remove(byIdLink(identity));
    QFile::remove(ttyClassFolder() + u'/' + name + QStringLiteral("/device"));
    return QFile::remove(node(name)) && QDir(ttyClassFolder() + u'/' + name).removeRecursively()
        && QDir(usbFolder(name)).removeRecursively();
}
