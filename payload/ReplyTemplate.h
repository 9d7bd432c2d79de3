#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class QRegularExpressionMatch;

// The bytes a pattern or a reply of the automatic replies stands for. Text is GB18030 as the
// send box sends it, each line break (CR LF, a lone CR or LF) as CR LF, with the command list's
// escapes; in a reply to a regular expression \1 to \9 stand for its captures (\\1 is a
// backslash and a 1). Hexadecimal is the command list's: bytes separated by white space.
class ReplyTemplate
{
public:
    // Nothing, with *error, at an escape or a byte that is not one.
    static std::optional<ReplyTemplate> fromText(QStringView text, bool captures, QString *error);
    static std::optional<ReplyTemplate> fromHex(QStringView text, QString *error);

    // The highest capture it names, 0 for none.
    int highestCapture() const { return m_highestCapture; }
    bool isEmpty() const { return m_pieces.isEmpty(); }
    // Without captures, or with those of the match in GB18030 (a capture that took no part is
    // empty).
    QByteArray bytes() const;
    QByteArray bytes(const QRegularExpressionMatch &match) const;

private:
    struct Piece
    {
        QByteArray bytes;
        // 1 to 9 for a capture, 0 for the bytes.
        int capture = 0;
    };

    QList<Piece> m_pieces;
    int m_highestCapture = 0;
};
