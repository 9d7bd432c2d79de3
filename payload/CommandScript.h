#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// What a row of a command list says to do, read from its text: one payload, or a sequence of
// steps. A row is a sequence when its first line that is neither blank nor a `#` comment starts
// with a step's word (send, hex, wait, expect, expecthex); any other row is one payload, text or
// hexadecimal as its flag says. A row with an error does nothing at all.
struct CommandScript
{
    static constexpr int DefaultWithinMs = 1000;
    // The longest wait or expect a step may name: a day.
    static constexpr int LongestMs = 24 * 60 * 60 * 1000;

    struct Step
    {
        enum class Kind { Send, Wait, Expect };
        Kind kind = Kind::Send;
        // What a send writes, or the pattern an expect waits for.
        QByteArray bytes;
        // How long a wait lasts, or how long an expect waits at most.
        int ms = 0;
        // Where the step stands in the row's text, from 1.
        int line = 0;
        // The step as written, for messages: `expect "OK"`, `expecthex 4F 4B`.
        QString label;
    };

    struct Error
    {
        // From 1.
        int line = 0;
        QString message;
        // "第 3 行：…"
        QString text() const;
    };

    bool sequence = false;
    // A payload row's bytes.
    QByteArray payload;
    QList<Step> steps;
    std::optional<Error> error;

    bool isValid() const { return !error.has_value(); }

    // The row's text and its 16进制 flag. Text goes out in GB18030 with each line break (CR LF,
    // a lone CR or LF) as CR LF, as the send box sends it; hexadecimal is bytes separated by white
    // space, each one or two digits with an optional "0x", and anything else is an error.
    static CommandScript parse(QStringView text, bool hex);
    // Whether the row's text makes a sequence, however its steps read.
    static bool isSequence(QStringView text);

    // The text of a send or expect: GB18030 with the escapes \r, \n, \t, \\ and \xHH replaced by
    // what they stand for. Nothing, with *error, at an escape that is none of them.
    static std::optional<QByteArray> escapedText(QStringView text, QString *error);
    // Bytes in hexadecimal as hex and expecthex take them. Nothing, with *error, at a token that
    // is not a byte.
    static std::optional<QByteArray> hexBytes(QStringView text, QString *error);
};
