/*
 * Reads arbitrary text as a port table and aborts when a rule breaks. The entries found are
 * checked one by one, then written out and read again, and device() has to agree with them for
 * each port.
 */
#include "components/PortTable.h"
#include "components/SerialChoices.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString table = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QMap<int, QString> entries = PortTable::entries(table);

    QString rewritten;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        fuzzCheck(it.key() >= SerialChoices::FirstPort && it.key() <= SerialChoices::LastPort,
            "only COM1 to COM16");
        const QString &device = it.value();
        fuzzCheck(device.startsWith(u'/'), "a device path is absolute");
        // simplified() catches blanks at the ends, tabs and runs of blanks, but leaves a single
        // inner space, so that is tested separately.
        fuzzCheck(!device.contains(u'#') && device.simplified() == device && !device.contains(u' '),
            "a device path holds no comment and no blank");
        rewritten += QStringLiteral("COM%1 %2\n").arg(it.key()).arg(device);
    }
    fuzzCheck(PortTable::entries(rewritten) == entries, "the usable lines written out read back");

    // Goes one port past each end to cover the numbers that must give no device.
    for (int port = SerialChoices::FirstPort - 1; port <= SerialChoices::LastPort + 1; ++port) {
        const QString device = PortTable::device(port, table);
        if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort) {
            fuzzCheck(device.isEmpty(), "no device outside COM1 to COM16");
            continue;
        }
        fuzzCheck(device == entries.value(port, PortTable::builtInDevice(port)),
            "a port without a usable line keeps its built-in device");
    }

    // A line added at the end wins over whatever the table said about that port.
    const int port = size > 0 ? 1 + data[0] % SerialChoices::LastPort : 1;
    // The leading line break closes an unfinished last line or comment of the input, so the added
    // line stands alone.
    const QString added = table + QStringLiteral("\nCOM%1 /dev/added\n").arg(port);
    fuzzCheck(PortTable::device(port, added) == u"/dev/added", "the later line counts");
    return 0;
}
