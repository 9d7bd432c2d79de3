#include "components/PortTable.h"

#include "components/SerialChoices.h"

#include <QList>

namespace {

// The blank-separated words of a line (blanks, tabs, a trailing CR).
QList<QStringView> words(QStringView line)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i].isSpace()) {
            if (i > start) {
                result.append(line.mid(start, i - start));
            }
            start = i + 1;
        }
    }
    return result;
}

} // namespace

QString PortTable::builtInDevice(int port)
{
    if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort) {
        return {};
    }
    if (port <= 4) {
        return QStringLiteral("/dev/ttyS%1").arg(port - 1);
    }
    if (port <= 10) {
        return QStringLiteral("/dev/ttyUSB%1").arg(port - 5);
    }
    return QStringLiteral("/dev/ttyACM%1").arg(port - 11);
}

QMap<int, QString> PortTable::entries(QStringView tableText)
{
    QMap<int, QString> result;
    if (tableText.startsWith(QChar(0xFEFF))) {
        tableText = tableText.mid(1);
    }
    for (QStringView line : tableText.split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0) {
            line = line.left(hash);
        }
        const QList<QStringView> tokens = words(line);
        if (tokens.size() != 2) {
            continue;
        }
        const std::optional<int> port = SerialChoices::portNumber(tokens[0]);
        if (!port || !tokens[1].startsWith(u'/')) {
            continue;
        }
        result.insert(*port, tokens[1].toString());
    }
    return result;
}

QString PortTable::device(int port, QStringView tableText)
{
    if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort) {
        return {};
    }
    return entries(tableText).value(port, builtInDevice(port));
}
