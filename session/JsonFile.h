#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the program's own JSON files share: one object naming its format and version, read whole
// from a file no larger than a person's list could be, written through a new file moved into
// place so a file that was there stays whole when writing fails.
class JsonFile
{
public:
    struct Kind
    {
        QString format;
        int version = 1;
        // What a person calls such a file, in a reason: "发送列表文件".
        QString name;
    };

    // The document with the format and version before the members given.
    static QByteArray toJson(const Kind &kind, const QJsonObject &members);
    // The document's object, when it is such a file of that kind from no newer version;
    // otherwise nothing, with the reason.
    static std::optional<QJsonObject> open(
        const QByteArray &json, const Kind &kind, QString *reason);

    static bool write(const QString &path, const QByteArray &json, QString *reason);
    static std::optional<QByteArray> read(const QString &path, const Kind &kind, QString *reason);
};
