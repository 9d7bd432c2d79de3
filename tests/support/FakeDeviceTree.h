#pragma once

#include "components/SerialAdapters.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A device tree laid out as udev and sysfs lay it out, in a temporary folder: device nodes
// (plain files), their links in a by-id folder, and each USB device's attributes in a sysfs-like
// folder with a tty class that leads to them. Adapters are plugged in and pulled by the test.
class FakeDeviceTree
{
public:
    // What a USB serial adapter tells of itself.
    struct Identity
    {
        QString product;
        QString manufacturer;
        QString serialNumber;
        int vendorId = 0;
        int productId = 0;
    };

    FakeDeviceTree();

    bool isValid() const { return m_dir.isValid(); }
    QString byIdFolder() const;
    QString ttyClassFolder() const;
    // Where node name ("ttyUSB0") stands; absent until it is plugged in.
    QString node(const QString &name) const;
    // The by-id link udev gives an adapter with this identity.
    QString byIdLink(const Identity &identity) const;
    // A source reading this tree.
    std::unique_ptr<AdapterSource> source() const;

    // The adapter's node, its USB attributes, and its by-id link unless told otherwise.
    bool plug(const QString &name, const Identity &identity, bool withLink = true);
    // The by-id link udev makes a moment after the node.
    bool link(const QString &name, const Identity &identity);
    // Node, link and attributes gone, as when the adapter is pulled out.
    bool pull(const QString &name, const Identity &identity);

private:
    QString usbFolder(const QString &name) const;

    QTemporaryDir m_dir;
};

// A source that lists what it was given, for adapters the tree cannot show.
class ListedAdapters : public AdapterSource
{
public:
    explicit ListedAdapters(QList<SerialAdapter> adapters)
        : m_adapters(std::move(adapters))
    { }
    QList<SerialAdapter> adapters() const override { return m_adapters; }
    QStringList watchedFolders() const override { return {}; }

private:
    QList<SerialAdapter> m_adapters;
};
