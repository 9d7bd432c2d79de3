#pragma once

#include "session/CommandRow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A command list as a JSON file, to keep or to share:
//
//     { "format": "tessaline-command-list", "version": 1,
//       "rows": [ { "name": "复位", "text": "send AT+RST\\r\\n", "hex": false, "key": "F1" } ] }
//
// Reading refuses, with the reason, a file that is not such JSON, is damaged, names another
// format or comes from a newer version; a file refused gives no row at all.
class CommandListFile
{
public:
    static constexpr int Version = 1;
    static QString formatName();

    static QByteArray toJson(const QList<CommandRow> &rows);
    static std::optional<QList<CommandRow>> fromJson(const QByteArray &json, QString *reason);

    // False with the system's *reason when the file cannot be written; a file that was there
    // stays as it was then.
    static bool write(const QString &path, const QList<CommandRow> &rows, QString *reason);
    static std::optional<QList<CommandRow>> read(const QString &path, QString *reason);
};
