/*
 * Converts a command list to JSON and back, and reads and writes it as a file. toJson() and
 * fromJson() do the conversion; write() and read() wrap them in file access through JsonFile, and
 * kind() gives both directions the same format name and version. A single invalid row refuses the
 * whole list, so callers get either every row or none.
 */
#include "session/CommandListFile.h"

#include "session/JsonFile.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// An empty key is valid and means the row has none.
bool isKey(const QString &key)
{
    if (key.isEmpty()) {
        return true;
    }
    bool ok = false;
    const int number = key.startsWith(u'F') ? key.sliced(1).toInt(&ok) : 0;
    // Comparing with the rebuilt name admits one spelling only: "F01" parses as 1 but is not "F1",
    // so it is refused.
    return ok && number >= 1 && number <= 12 && key == QStringLiteral("F%1").arg(number);
}

std::optional<QList<CommandRow>> refuse(QString *reason, const QString &why)
{
    // Callers may pass null when they do not want the reason.
    if (reason) {
        *reason = why;
    }
    return std::nullopt;
}

JsonFile::Kind kind()
{
    return { CommandListFile::formatName(), CommandListFile::Version,
        QStringLiteral("发送列表文件") };
}

} // namespace

QString CommandListFile::formatName()
{
    return QStringLiteral("tessaline-command-list");
}

QByteArray CommandListFile::toJson(const QList<CommandRow> &rows)
{
    QJsonArray array;
    for (const CommandRow &row : rows) {
        array.append(QJsonObject { { QStringLiteral("name"), row.name },
            { QStringLiteral("text"), row.text }, { QStringLiteral("hex"), row.hex },
            { QStringLiteral("key"), row.key } });
    }
    return JsonFile::toJson(kind(), { { QStringLiteral("rows"), array } });
}

std::optional<QList<CommandRow>> CommandListFile::fromJson(const QByteArray &json, QString *reason)
{
    const std::optional<QJsonObject> opened = JsonFile::open(json, kind(), reason);
    if (!opened) {
        return std::nullopt;
    }
    const QJsonObject &root = *opened;
    const QJsonValue rowsValue = root.value(QStringLiteral("rows"));
    if (!rowsValue.isArray()) {
        return refuse(reason, QStringLiteral("文件已损坏：缺少 rows"));
    }
    QList<CommandRow> rows;
    const QJsonArray array = rowsValue.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // An entry that is not an object becomes an empty one here, so the lookups are harmless
        // and the check below refuses it.
        const QJsonObject object = array.at(i).toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue text = object.value(QStringLiteral("text"));
        const QJsonValue hex = object.value(QStringLiteral("hex"));
        const QJsonValue key = object.value(QStringLiteral("key"));
        // Only key may be left out: undefined turns into an empty string, which isKey() accepts. A
        // null or a number is refused.
        if (!array.at(i).isObject() || !name.isString() || !text.isString() || !hex.isBool()
            || !(key.isString() || key.isUndefined()) || !isKey(key.toString())) {
            return refuse(reason, QStringLiteral("文件已损坏：第 %1 行无效").arg(i + 1));
        }
        rows << CommandRow { name.toString(), text.toString(), hex.toBool(), key.toString() };
    }
    return rows;
}

bool CommandListFile::write(const QString &path, const QList<CommandRow> &rows, QString *reason)
{
    return JsonFile::write(path, toJson(rows), reason);
}

std::optional<QList<CommandRow>> CommandListFile::read(const QString &path, QString *reason)
{
    const std::optional<QByteArray> json = JsonFile::read(path, kind(), reason);
    if (!json) {
        return std::nullopt;
    }
    return fromJson(*json, reason);
}
