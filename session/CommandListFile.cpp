#include "session/CommandListFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Larger than any list a person keeps: a file past it is not one.
constexpr qint64 largestFile = 64 * 1024 * 1024;

bool isKey(const QString &key)
{
    if (key.isEmpty()) {
        return true;
    }
    bool ok = false;
    const int number = key.startsWith(u'F') ? key.sliced(1).toInt(&ok) : 0;
    return ok && number >= 1 && number <= 12 && key == QStringLiteral("F%1").arg(number);
}

std::optional<QList<CommandRow>> refuse(QString *reason, const QString &why)
{
    if (reason) {
        *reason = why;
    }
    return std::nullopt;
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
    const QJsonObject root { { QStringLiteral("format"), formatName() },
        { QStringLiteral("version"), Version }, { QStringLiteral("rows"), array } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QList<CommandRow>> CommandListFile::fromJson(const QByteArray &json, QString *reason)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        return refuse(reason,
            QStringLiteral("不是有效的 JSON（第 %1 字节：%2）")
                .arg(error.offset)
                .arg(error.errorString()));
    }
    if (!document.isObject()) {
        return refuse(reason, QStringLiteral("不是发送列表文件"));
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != formatName()) {
        return refuse(reason, QStringLiteral("不是发送列表文件（格式不是 %1）").arg(formatName()));
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    const double number = version.toDouble(-1);
    if (!version.isDouble() || number != double(qint64(number)) || number < 1) {
        return refuse(reason, QStringLiteral("文件已损坏：版本号无效"));
    }
    if (number > Version) {
        return refuse(reason,
            QStringLiteral("文件来自更新的版本（%1），本程序只能读取版本 %2")
                .arg(qint64(number))
                .arg(Version));
    }
    const QJsonValue rowsValue = root.value(QStringLiteral("rows"));
    if (!rowsValue.isArray()) {
        return refuse(reason, QStringLiteral("文件已损坏：缺少 rows"));
    }
    QList<CommandRow> rows;
    const QJsonArray array = rowsValue.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue text = object.value(QStringLiteral("text"));
        const QJsonValue hex = object.value(QStringLiteral("hex"));
        const QJsonValue key = object.value(QStringLiteral("key"));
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
    QSaveFile file(path);
    const QByteArray json = toJson(rows);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        if (reason) {
            *reason = file.errorString();
        }
        return false;
    }
    return true;
}

std::optional<QList<CommandRow>> CommandListFile::read(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(reason, file.errorString());
    }
    if (file.size() > largestFile) {
        return refuse(reason, QStringLiteral("不是发送列表文件（文件过大）"));
    }
    const QByteArray json = file.read(largestFile + 1);
    if (file.error() != QFileDevice::NoError) {
        return refuse(reason, file.errorString());
    }
    return fromJson(json, reason);
}
