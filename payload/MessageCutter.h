#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Cuts a received stream into messages: at a line break when cutting by line, otherwise where
// the caller says (a gap with nothing received). A line break is LF, CR LF or a lone CR, and is
// not part of the message; a CR ends its message at once, and the LF of a CR LF ends an empty
// one: empty messages are none.
//
// A message is held until it ends, at most Bound bytes of it: one that grows past that is no
// message to match, and is dropped whole, up to the next cut.
class MessageCutter
{
public:
    static constexpr qsizetype Bound = 1024 * 1024;

    bool byLine() const { return m_byLine; }
    // Starts afresh.
    void setByLine(bool on);

    // Takes bytes up to and including the first line break among them when cutting by line, or
    // all of them; returns how many. When a line break ended a message, *ended is that message
    // until the next call (of the bytes given, when it came whole in them), else it is empty.
    qsizetype take(QByteArrayView bytes, QByteArrayView *ended);
    // The message so far ends here; empty when there was none, or it passed the bound.
    QByteArray end();
    void clear();
    // Whether bytes wait for the message's end.
    bool holdsPart() const { return !m_message.isEmpty() || m_overflow; }

private:
    void append(QByteArrayView bytes);

    bool m_byLine = false;
    bool m_overflow = false;
    // The message held was handed out and goes at the next call.
    bool m_handedOut = false;
    QByteArray m_message;
};
