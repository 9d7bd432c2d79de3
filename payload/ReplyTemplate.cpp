/*
 * Parsing turns the typed text into a list of pieces, each either ready bytes or the number of a
 * capture, so escapes and hexadecimal are read once and building a reply only joins pieces.
 * fromText gathers bytes in one buffer and closes it off as a piece at each capture, while fromHex
 * makes at most one piece. The two bytes methods walk the list in order, with or without a match.
 */
#include "payload/ReplyTemplate.h"

#include "payload/CommandScript.h"
#include "payload/NarrowCodec.h"

#include <QRegularExpressionMatch>

namespace {

QStringList lines(QStringView text)
{
    // CR LF is folded first: were lone CRs replaced before it, "a\r\nb" would split into three
    // lines instead of two.
    QString joined = text.toString();
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return joined.split(u'\n');
}

} // namespace

std::optional<ReplyTemplate> ReplyTemplate::fromText(
    QStringView text, bool captures, QString *error)
{
    ReplyTemplate made;
    QByteArray pending;
    // Adds the bytes of a stretch to pending; at a bad escape pending stays as it was and false
    // ends the whole parse.
    const auto literal = [&pending, error](QStringView part) {
        const std::optional<QByteArray> bytes = CommandScript::escapedText(part, error);
        if (bytes) {
            pending += *bytes;
        }
        return bytes.has_value();
    };
    const QStringList all = lines(text);
    for (qsizetype row = 0; row < all.size(); ++row) {
        if (row > 0) {
            pending += "\r\n";
        }
        const QString &line = all[row];
        qsizetype plain = 0;
        for (qsizetype i = 0; captures && i + 1 < line.size(); ++i) {
            if (line[i] != u'\\') {
                continue;
            }
            const QChar next = line[i + 1];
            if (next >= u'1' && next <= u'9') {
                if (!literal(QStringView(line).sliced(plain, i - plain))) {
                    return std::nullopt;
                }
                // What was gathered goes in ahead of the capture, so a\1b becomes a, capture 1, b;
                // between \1 and \2 side by side no empty piece is made.
                if (!pending.isEmpty()) {
                    made.m_pieces.append(Piece { std::exchange(pending, {}), 0 });
                }
                const int capture = next.unicode() - u'0';
                made.m_pieces.append(Piece { {}, capture });
                made.m_highestCapture = std::max(made.m_highestCapture, capture);
                plain = i + 2;
            }
            // An escaped backslash is not the start of a capture.
            ++i;
        }
        if (!literal(QStringView(line).sliced(plain))) {
            return std::nullopt;
        }
    }
    if (!pending.isEmpty()) {
        made.m_pieces.append(Piece { pending, 0 });
    }
    return made;
}

std::optional<ReplyTemplate> ReplyTemplate::fromHex(QStringView text, QString *error)
{
    const std::optional<QByteArray> bytes = CommandScript::hexBytes(text, error);
    if (!bytes) {
        return std::nullopt;
    }
    ReplyTemplate made;
    if (!bytes->isEmpty()) {
        made.m_pieces.append(Piece { *bytes, 0 });
    }
    return made;
}

QByteArray ReplyTemplate::bytes() const
{
    QByteArray all;
    for (const Piece &piece : m_pieces) {
        // The piece of a capture holds no bytes, so it adds nothing here.
        all += piece.bytes;
    }
    return all;
}

QByteArray ReplyTemplate::bytes(const QRegularExpressionMatch &match) const
{
    QByteArray all;
    for (const Piece &piece : m_pieces) {
        all += piece.capture > 0 ? NarrowCodec::encode(match.capturedView(piece.capture))
                                 : piece.bytes;
    }
    return all;
}
