#pragma once

#include "session/ReplyRule.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A panel's automatic replies as a JSON file, to keep or to share, with the two settings that
// cut messages:
//
//     { "format": "tessaline-reply-rules", "version": 1, "gapMs": 20, "byLine": false,
//       "rules": [ { "enabled": true, "pattern": "AT\\r\\n", "patternHex": false,
//                    "match": "equals", "reply": "OK\\r\\n", "replyHex": false,
//                    "delayMs": 0 } ] }
//
// "match" is one of equals, startsWith, contains, endsWith, regex. gapMs and byLine, and of a
// rule enabled, patternHex, replyHex and delayMs, may be left out (20, false, false, false,
// false, 0). Reading refuses, with the reason, a file that is not such JSON, is damaged, names
// another format or comes from a newer version; a file refused gives nothing at all.
class ReplyRuleFile
{
public:
    static constexpr int Version = 1;
    static constexpr int DefaultGapMs = 20;
    // The longest gap a file may hold: a minute.
    static constexpr int LongestGapMs = 60 * 1000;
    // The longest delay of a rule: a day.
    static constexpr int LongestDelayMs = 24 * 60 * 60 * 1000;

    struct Contents
    {
        QList<ReplyRule> rules;
        int gapMs = DefaultGapMs;
        bool byLine = false;

        bool operator==(const Contents &) const = default;
    };

    static QString formatName();
    // The file's name of a kind of match, and back.
    static QString matchName(ReplyRule::Match match);
    static std::optional<ReplyRule::Match> matchFromName(const QString &name);

    static QByteArray toJson(const Contents &contents);
    static std::optional<Contents> fromJson(const QByteArray &json, QString *reason);

    // False with the system's *reason when the file cannot be written; a file that was there
    // stays as it was then.
    static bool write(const QString &path, const Contents &contents, QString *reason);
    static std::optional<Contents> read(const QString &path, QString *reason);
};
