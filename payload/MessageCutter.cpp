/*
 * Splits received bytes into messages, gathering them in m_message unless a whole line lies in one
 * piece. One call to take ends at most one message, so the caller passes the remaining bytes again
 * from the returned count. The overflow flag makes append ignore the rest of an oversized message
 * until a line break, end or clear resets it.
 */
#include "payload/MessageCutter.h"

#include <cstring>

void MessageCutter::setByLine(bool on)
{
    m_byLine = on;
    clear();
}

void MessageCutter::clear()
{
    m_message.clear();
    m_overflow = false;
    m_handedOut = false;
}

void MessageCutter::append(QByteArrayView bytes)
{
    if (m_overflow || bytes.isEmpty()) {
        return;
    }
    if (m_message.size() + bytes.size() > Bound) {
        m_overflow = true;
        m_message = QByteArray();
        return;
    }
    m_message.append(bytes);
}

qsizetype MessageCutter::take(QByteArrayView bytes, QByteArrayView *ended)
{
    *ended = {};
    // The view given out last time points into m_message, so its bytes can go only now.
    if (m_handedOut) {
        // Its room is kept for the next.
        m_message.resize(0);
        m_handedOut = false;
    }
    if (bytes.isEmpty()) {
        return 0;
    }
    if (!m_byLine) {
        append(bytes);
        return bytes.size();
    }
    const char *data = bytes.data();
    const size_t size = size_t(bytes.size());
    const char *lf = static_cast<const char *>(std::memchr(data, '\n', size));
    // Searching for CR only up to the LF makes a CR found the earlier break: "a\r\nb" is cut at
    // the CR and returns 2.
    const char *cr
        = static_cast<const char *>(std::memchr(data, '\r', lf ? size_t(lf - data) : size));
    const char *brk = cr ? cr : lf;
    if (!brk) {
        append(bytes);
        return bytes.size();
    }
    const QByteArrayView line(data, brk - data);
    if (m_message.isEmpty() && !m_overflow) {
        // Whole in this piece: no copy.
        *ended = line.size() <= Bound ? line : QByteArrayView();
    } else {
        append(line);
        if (m_overflow) {
            m_overflow = false;
            m_message = QByteArray();
        } else {
            *ended = m_message;
            m_handedOut = true;
        }
    }
    return (brk - data) + 1;
}

QByteArray MessageCutter::end()
{
    if (m_handedOut) {
        m_message.resize(0);
        m_handedOut = false;
    }
    const bool whole = !m_overflow;
    QByteArray message = std::move(m_message);
    m_message = QByteArray();
    m_overflow = false;
    return whole ? message : QByteArray();
}
