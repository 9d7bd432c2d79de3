/*
 * Maps port numbers to device paths by laying the lines of a small text table over a fixed set of
 * defaults, and edits that text without disturbing the rest of it. Lookups parse the whole text
 * into a map and fall back to the default for a port it lacks. Edits scan the same text by
 * position instead, with the same tests for a usable line, so that the line changed is the one a
 * lookup obeys. No state is kept between calls; the caller passes the text or the file path each
 * time.
 */
#include "components/PortTable.h"

#include "components/SerialChoices.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

namespace {

// The blank-separated words of a line (blanks, tabs, a trailing CR).
QList<QStringView> words(QStringView line)
{
    // The words are views into the caller's text, not copies: they last only as long as it does,
    // and withDevice() relies on this to find a word's position.
    QList<QStringView> result;
    qsizetype start = 0;
    // Runs one step past the last character so that a word ending the line is added too.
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

// A table is no larger than this; the component reads no more of one.
constexpr qint64 maxTableBytes = 1 << 20;

} // namespace

QString PortTable::builtInDevice(int port)
{
    if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort) {
        return {};
    }
    // Ports 1 to 4 give ttyS0 to ttyS3, 5 to 10 give ttyUSB0 to ttyUSB5, and from 11 on ttyACM0
    // upwards.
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
    // A byte order mark is no blank, so it would otherwise stick to the first word of the table.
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

bool PortTable::canName(QStringView device)
{
    if (!device.startsWith(u'/') || device.contains(u'#')) {
        return false;
    }
    for (const QChar c : device) {
        if (c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString PortTable::withDevice(QStringView tableText, int port, QStringView device)
{
    if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort || !canName(device)) {
        return tableText.toString();
    }
    // The mark is skipped but not removed, so positions still count from the start of the full
    // text.
    const qsizetype bom = tableText.startsWith(QChar(0xFEFF)) ? 1 : 0;
    // Where the device of the line that counts for the port stands in the text.
    qsizetype from = -1;
    qsizetype length = 0;
    qsizetype lineStart = bom;
    while (lineStart <= tableText.size()) {
        qsizetype lineEnd = tableText.indexOf(u'\n', lineStart);
        if (lineEnd < 0) {
            lineEnd = tableText.size();
        }
        QStringView line = tableText.mid(lineStart, lineEnd - lineStart);
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0) {
            line = line.left(hash);
        }
        const QList<QStringView> tokens = words(line);
        // No break after a match: a later line for the port overwrites the position, as insert()
        // does in entries().
        if (tokens.size() == 2 && SerialChoices::portNumber(tokens[0]) == port
            && tokens[1].startsWith(u'/')) {
            // In "COM3 /dev/ttyS2 # x" this gives 5, with length 10, so the replacement leaves the
            // comment alone.
            from = tokens[1].data() - tableText.data();
            length = tokens[1].size();
        }
        lineStart = lineEnd + 1;
    }
    QString result = tableText.toString();
    if (from >= 0) {
        return result.replace(from, length, device.toString());
    }
    const QString lineBreak
        = tableText.contains(u"\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // An unfinished last line is ended first, or the new entry would run on into it; a text that
    // is empty or only a mark gets no blank line.
    if (result.size() > bom && !result.endsWith(u'\n')) {
        result += lineBreak;
    }
    return result + SerialChoices::portItem(port) + u' ' + device.toString() + lineBreak;
}

bool PortTable::writeDevice(const QString &path, int port, const QString &device, QString *error)
{
    // Checked here because withDevice() returns the text unchanged for such input, which would
    // look like a successful write.
    if (port < SerialChoices::FirstPort || port > SerialChoices::LastPort) {
        *error = QStringLiteral("没有端口 %1").arg(port);
        return false;
    }
    if (!canName(device)) {
        *error = QStringLiteral("端口表的一行不能写出“%1”").arg(device);
        return false;
    }
    QString table;
    QFile current(path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly)) {
            *error = current.errorString();
            return false;
        }
        table = QString::fromUtf8(current.read(maxTableBytes));
        current.close();
    }
    const QByteArray text = withDevice(table, port, device).toUtf8();
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a failed or short write leaves the old
    // table in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
