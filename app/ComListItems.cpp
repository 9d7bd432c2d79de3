/*
 * Supplies the texts of the serial port lists and turns a port number into its item and back. Both
 * directions use ComPortItem, so they cannot disagree on the spelling.
 */
#include "app/ComListItems.h"

QString ComPortItem(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

std::optional<int> ComPortNumber(const QString &item)
{
    // Compares with each item in turn, so only the exact text counts: "COM3" gives 3, while
    // "com3", "COM03" and ports past ComPortCount give nothing.
    for (int port = 1; port <= ComPortCount; ++port) {
        if (item == ComPortItem(port)) {
            return port;
        }
    }
    return std::nullopt;
}

QStringList ComPortItems()
{
    QStringList items;
    for (int port = 1; port <= ComPortCount; ++port) {
        items << ComPortItem(port);
    }
    return items;
}

QStringList ComBaudItems()
{
    return { QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
        QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
        QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
        QStringLiteral("115200") };
}

QStringList ComDataItems()
{
    return { QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("5") };
}

QStringList ComVerifyItems()
{
    // The spaces belong to the items; a text compared with them must have them too.
    return { QStringLiteral("无校验"), QStringLiteral("偶校验"), QStringLiteral("奇校验"),
        QStringLiteral(" MACK"), QStringLiteral("标  记") };
}

QStringList ComStopItems()
{
    return { QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2") };
}
