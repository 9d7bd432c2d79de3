#pragma once

#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "session/Traffic.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

class ReceiveDecoder;

// A receive box's edits while it shows more than the bytes that came: each received line starts
// with the local time its first byte was read off the line, what the panel sends stands on lines
// of its own marked "→ " (received lines then "← "), and the first line after a send tells how
// long after that send's last byte it came. Stamps and marks are text of the box, under its limit.
//
// A line of received text ends at CR LF, LF or a lone CR. A CR that ends an arrival waits for the
// next one to tell which, so a stamp never lands between the CR and the LF of one break. In
// hexadecimal display a line starts at an arrival that comes gapMs or more after the one before.
// While sent lines or answer times are shown, a send ends the line received so far, so an answer
// starts a line of its own.
class LineStamper
{
public:
    struct Shows
    {
        bool stamps = false;
        bool sent = false;
        // Counts only with stamps.
        bool answerTime = false;
    };

    explicit LineStamper(ReceiveDecoder &decoder);

    // Whether the box shows more than the bytes; while not, the decoder's own edits apply.
    bool isOn() const { return m_shows.stamps || m_shows.sent; }
    Shows shows() const { return m_shows; }
    // boxEndsLine: the box is empty or ends with a line break, so what comes next starts a line.
    void setShows(const Shows &shows, bool boxEndsLine);
    // What the box keeps; the stamps and marks count in it as the bytes do.
    void setLimit(ReceiveLimit limit) { m_limit = limit; }

    // The edit one crossing of the link makes; boxSize is what the box holds now, in UTF-16
    // units. A file's pieces make none: their line came when the file started.
    BoxEdit take(qsizetype boxSize, const Traffic &traffic, bool hexDisplay, int gapMs);
    // A file starts going: one sent line with its name and size in bytes, in place of its bytes.
    BoxEdit takeFile(
        qsizetype boxSize, const QString &name, qint64 size, qint64 wallMs, bool hexDisplay);
    // The link is gone: what waited for the rest of a character, as it stands; nothing when
    // nothing waited.
    std::optional<BoxEdit> endLink(qsizetype boxSize, bool hexDisplay);

private:
    enum class Line { Ended, Text, Hex };
    // When bytes were read off the line, by both clocks.
    struct Read
    {
        qint64 wallMs = -1;
        qint64 steadyNs = -1;
    };

    // first: when the text's first character began, which held back bytes make earlier.
    BoxEdit receivedText(qsizetype boxSize, QStringView text, Read first, Read rest);
    BoxEdit receivedHex(qsizetype boxSize, QByteArrayView bytes, Read read, bool gapped);
    BoxEdit sent(qsizetype boxSize, const Traffic &traffic, bool hexDisplay);
    // Ends the open line where it must and writes the next one's stamp and mark.
    void startLine(QString &out, qint64 wallMs, qint64 answerNs, QStringView mark);
    // Ends the open line, unless a lone CR did.
    void endLine(QString &out);
    void appendPrefix(QString &out, qint64 wallMs, qint64 answerNs, QStringView mark);
    void appendClock(QString &out, qint64 wallMs);
    bool showsAnswers() const { return m_shows.stamps && m_shows.answerTime; }
    // The time since the send waiting for its answer, which it then has; -1 when none waits.
    qint64 takeAnswerNs(qint64 steadyNs);

    ReceiveDecoder &m_decoder;
    // A send's own, so that a character held back from an arrival never joins one.
    NarrowCodec m_sentCodec;
    Shows m_shows;
    ReceiveLimit m_limit = ReceiveLimit::Standard;
    Line m_line = Line::Ended;
    // The open text line's last character is a CR; an LF may still follow it.
    bool m_afterCr = false;
    // What comes next starts a line even though the open one did not end.
    bool m_breakLine = false;
    qint64 m_lastArrivalNs = -1;
    // When the first of the bytes the decoder holds back came; unknown for bytes held before the
    // box showed more than them.
    Read m_held;
    qint64 m_answerFromNs = -1;
    // "hh:mm:ss" of the second last stamped, so a stamp is formatted without a time zone lookup.
    qint64 m_clockSecond = -1;
    char16_t m_clock[8] = {};
};
