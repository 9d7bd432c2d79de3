/*
 * Wraps data in JSON documents that carry a format name and a version, and moves them to and from
 * disk. Saving runs toJson() and then write(); loading runs read(), which caps the size, and then
 * open(), which checks the kind before the version. The disk steps never look inside the JSON, so
 * what read() accepts open() may still refuse. A failure fills the reason only when the caller
 * passed a pointer.
 */
#include "session/JsonFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// Larger than any list a person keeps: a file past it is not one.
constexpr qint64 largestFile = 64 * 1024 * 1024;

std::nullopt_t refuse(QString *reason, const QString &why)
{
    if (reason) {
        *reason = why;
    }
    return std::nullopt;
}

} // namespace

QByteArray JsonFile::toJson(const Kind &kind, const QJsonObject &members)
{
    QJsonObject root = members;
    // Inserted after the members, so a member named "format" or "version" is overwritten rather
    // than kept.
    root.insert(QStringLiteral("format"), kind.format);
    root.insert(QStringLiteral("version"), kind.version);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QJsonObject> JsonFile::open(const QByteArray &json, const Kind &kind, QString *reason)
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
        return refuse(reason, QStringLiteral("不是%1").arg(kind.name));
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != kind.format) {
        return refuse(reason, QStringLiteral("不是%1（格式不是 %2）").arg(kind.name, kind.format));
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    const double number = version.toDouble(-1);
    // A missing or non-numeric version fails isDouble(), and the round trip through qint64 rejects
    // fractions: 1.5 becomes 1, which no longer equals it.
    if (!version.isDouble() || number != double(qint64(number)) || number < 1) {
        return refuse(reason, QStringLiteral("文件已损坏：版本号无效"));
    }
    if (number > kind.version) {
        return refuse(reason,
            QStringLiteral("文件来自更新的版本（%1），本程序只能读取版本 %2")
                .arg(qint64(number))
                .arg(kind.version));
    }
    return root;
}

bool JsonFile::write(const QString &path, const QByteArray &json, QString *reason)
{
    QSaveFile file(path);
    // A short write fails too; without a successful commit() the temporary file is dropped and the
    // target keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        if (reason) {
            *reason = file.errorString();
        }
        return false;
    }
    return true;
}

std::optional<QByteArray> JsonFile::read(const QString &path, const Kind &kind, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(reason, file.errorString());
    }
    if (file.size() > largestFile) {
        return refuse(reason, QStringLiteral("不是%1（文件过大）").arg(kind.name));
    }
    const QByteArray json = file.read(largestFile + 1);
    // A failed read can also give an empty array, so error() is what tells it from an empty file.
    if (file.error() != QFileDevice::NoError) {
        return refuse(reason, file.errorString());
    }
    return json;
}
