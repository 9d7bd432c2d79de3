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

    // Whether a table line can name device: an absolute path without blanks or "#".
    static bool canName(QStringView device);
    // The table text with port n naming device: the line that counts for n changed in place
    // (a comment after it kept), or, when n has none, a line added at the end; every other line,
    // comment and blank as it was. The text as it was for a port outside 1..16 or a device no
    // line can name.
    static QString withDevice(QStringView tableText, int port, QStringView device);
    // Puts that change into the table file at path (one that is missing starts empty), whole or
    // not at all; false with the system's reason in error.
    static bool writeDevice(const QString &path, int port, const QString &device, QString *error);
};
