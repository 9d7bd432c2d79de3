/*
 * Reads and writes whole files, and boils a recording's log down to lines a test can compare,
 * without their leading field.
 */
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // The folder has to exist before the open, which empties any earlier content.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(content) == content.size();
}

QStringList logSummary(const QString &path)
{
    // "12:00:01 RX 5 01 02" gives "RX 5"; the last group keeps "RX 5x" from matching. Lines that
    // fit neither pattern are left out.
    static const QRegularExpression traffic(QStringLiteral("^\\S+ (RX|TX) (\\d+)( |$)"));
    static const QRegularExpression event(QStringLiteral("^\\S+ -- (.*)$"));
    QStringList summary;
    for (const QString &line : QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts)) {
        if (const QRegularExpressionMatch match = traffic.match(line); match.hasMatch()) {
            summary << match.captured(1) + u' ' + match.captured(2);
        } else if (const QRegularExpressionMatch match = event.match(line); match.hasMatch()) {
            summary << match.captured(1);
        }
    }
    return summary;
}
