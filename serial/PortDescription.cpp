/*
 * Builds the description of one port from facts the caller has gathered, leaving out the lines for
 * adapter facts that are empty or unknown.
 */
#include "serial/PortDescription.h"

#include <QStringList>

QString PortDescription(const QString &item, const QString &device, bool present,
    const std::optional<SerialAdapter> &adapter)
{
    QStringList lines { item + QStringLiteral("：") + device,
        present ? QStringLiteral("设备存在") : QStringLiteral("设备不存在") };
    if (adapter) {
        // The two differ when the port is reached by another name, such as a link; the node then
        // gets its own line.
        if (adapter->device != device) {
            lines << QStringLiteral("设备节点：") + adapter->device;
        }
        if (!adapter->product.isEmpty()) {
            lines << QStringLiteral("产品：") + adapter->product;
        }
        if (!adapter->manufacturer.isEmpty()) {
            lines << QStringLiteral("厂商：") + adapter->manufacturer;
        }
        if (!adapter->serialNumber.isEmpty()) {
            lines << QStringLiteral("序列号：") + adapter->serialNumber;
        }
        if (const QString ids = UsbIdText(*adapter); !ids.isEmpty()) {
            lines << QStringLiteral("USB ID：") + ids;
        }
    }
    return lines.join(u'\n');
}

QString UsbIdText(const SerialAdapter &adapter)
{
    // A negative id counts as unknown, and one known id alone gives no text. Ids 1027 and 24577
    // give "0403:6001", filled with zeros to four digits.
    if (adapter.vendorId < 0 || adapter.productId < 0) {
        return {};
    }
    return QStringLiteral("%1:%2")
        .arg(adapter.vendorId, 4, 16, QLatin1Char('0'))
        .arg(adapter.productId, 4, 16, QLatin1Char('0'));
}
