#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

// The port table: which device each of the ports COM1..COM16 opens. A table text holds one line
// per port, "COM<n> <absolute device path>", with "#" starting a comment. Lines that do not
// follow that form are ignored, and a port without a usable line keeps its built-in device.
class PortTable
{
public:
    // The device of port n when the table says nothing usable about it; empty outside 1..16.
    static QString builtInDevice(int port);
    // The usable lines of a table text by port; for a port named twice, the later line counts.
    static QMap<int, QString> entries(QStringView tableText);
    // The device of port n under a table text; empty outside 1..16.
    static QString device(int port, QStringView tableText);
};
