#pragma once

#include <QString>

// A rule of a panel's automatic replies: what a received message must be to be answered, and
// the answer. Text is GB18030 on the link, with the command list's escapes; a hexadecimal
// pattern or reply is hex pairs.
struct ReplyRule
{
    enum class Match { Equals, StartsWith, Contains, EndsWith, Regex };

    bool enabled = false;
    QString pattern;
    bool patternHex = false;
    Match match = Match::Contains;
    QString reply;
    bool replyHex = false;
    int delayMs = 0;

    bool operator==(const ReplyRule &) const = default;
};
