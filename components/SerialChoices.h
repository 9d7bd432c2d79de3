#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// What the serial panel's five lists offer, in their order, and what each item means to the
// serial component: one table for the window that fills the lists, the panel that reads them
// back and the port table that names the same ports.
class SerialChoices
{
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 16;

    // "COM1" … "COM16".
    static QStringList portItems();
    static QString portItem(int port);
    // The number of "COM<n>" (either case) for a port this table has.
    static std::optional<int> portNumber(QStringView item);

    static QStringList baudItems();
    // The rates the port may run at past the baud list's items.
    static constexpr qint32 MinBaud = 50;
    static constexpr qint32 MaxBaud = 12000000;
    // The rate a text names, a whole number in range written without a sign or leading zeros.
    static std::optional<qint32> customBaud(QStringView text);
    // Whether the baud list may show the text: one of its items, or a rate in range after them.
    static bool isBaudChoice(QStringView text);
    static QStringList parityItems();
    static QStringList dataBitsItems();
    static QStringList stopBitsItems();

    // The code a parity item puts into the settings text; empty for an item the list lacks.
    static QString parityCode(QStringView item);
    // The item for a parity letter as the component reports it (n, e, o, m, s); empty if none.
    static QString parityItem(QStringView letter);

    // What the lists show before anyone chooses.
    static QString defaultPort() { return portItem(1); }
    static QString defaultBaud() { return QStringLiteral("115200"); }
    static QString defaultParity() { return QStringLiteral("无校验"); }
    static QString defaultDataBits() { return QStringLiteral("8"); }
    static QString defaultStopBits() { return QStringLiteral("1"); }
};
