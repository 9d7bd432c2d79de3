#include "payload/ReceiveBacklog.h"

#include "payload/ArrayPool.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"

#include <algorithm>

ReceiveBacklog::~ReceiveBacklog()
{
    clear();
}

void ReceiveBacklog::clear()
{
    // The arrivals' arrays go back to the link's pool, so the next arrivals are read into memory
    // the process already has.
    for (Piece &piece : m_pieces) {
        letGo(piece.array);
    }
    m_pieces.clear();
    m_size = 0;
    m_least = 0;
}

qsizetype ReceiveBacklog::leastOf(QByteArrayView bytes) const
{
    return m_hex ? bytes.size() * 3 : NarrowCodec::leastLength(bytes);
}

void ReceiveBacklog::append(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    const qsizetype least = leastOf(bytes);
    // Whatever followed the bytes before follows these now.
    m_next.clear();
    m_size += bytes.size();
    m_least += least;
    m_pieces.push_back({ bytes, 0, bytes.size(), least });
    makeRoom(0);
}

void ReceiveBacklog::append(const ReceiveBacklog &other)
{
    for (const Piece &piece : other.m_pieces) {
        m_size += piece.to - piece.from;
        m_least += piece.least;
        m_pieces.push_back(piece);
    }
    m_next = other.m_next;
    makeRoom(0);
}

std::shared_ptr<ReceiveBacklog> ReceiveBacklog::copied() const
{
    auto copy = std::make_shared<ReceiveBacklog>(m_hex, m_keep);
    copy->m_pieces = m_pieces;
    copy->m_size = m_size;
    copy->m_least = m_least;
    copy->m_next = m_next;
    return copy;
}

void ReceiveBacklog::letGo(QByteArray &array)
{
    if (array.isDetached()) {
        ArrayPool::giveBack(std::move(array));
    } else {
        array = QByteArray();
    }
}

void ReceiveBacklog::makeRoom(qsizetype behind)
{
    // The oldest arrivals that cannot stay go at once: their arrays go back to the link's pool
    // while the flood goes on, and the next arrivals are read into them instead of fresh pages.
    // With nothing behind them the newest stays, whatever its size.
    const std::size_t mayGo
        = behind > 0 || m_pieces.empty() ? m_pieces.size() : m_pieces.size() - 1;
    std::size_t gone = 0;
    qsizetype after = m_least + behind;
    while (m_keep > 0 && gone < mayGo && after - m_pieces[gone].least >= m_keep) {
        after -= m_pieces[gone].least;
        ++gone;
    }
    if (gone > 0) {
        dropOldest(gone);
    }
}

void ReceiveBacklog::dropOldest(std::size_t count)
{
    for (; count > 0; --count) {
        m_size -= m_pieces.front().to - m_pieces.front().from;
        m_least -= m_pieces.front().least;
        letGo(m_pieces.front().array);
        m_pieces.pop_front();
    }
    if (m_hex) {
        return;
    }
    // The rest of a character the dropped bytes began goes with them.
    while (!m_pieces.empty()) {
        Piece &first = m_pieces.front();
        const qsizetype restart = NarrowCodec::restartAtOrAfter(first.bytes(), 0);
        if (restart >= 0) {
            m_size -= restart;
            first.from += restart;
            return;
        }
        m_size -= first.to - first.from;
        m_least -= first.least;
        letGo(first.array);
        m_pieces.pop_front();
    }
}

QByteArray ReceiveBacklog::joined(qsizetype from) const
{
    QByteArray bytes;
    bytes.reserve(m_size - from);
    qsizetype at = 0;
    for (const Piece &piece : m_pieces) {
        const QByteArrayView piecesBytes = piece.bytes();
        if (at + piecesBytes.size() > from) {
            bytes.append(piecesBytes.sliced(std::max<qsizetype>(from - at, 0)));
        }
        at += piecesBytes.size();
    }
    return bytes;
}

QByteArray ReceiveBacklog::takeNewest(qsizetype size)
{
    qsizetype from = std::max<qsizetype>(m_size - size, 0);
    if (!m_hex && from > 0) {
        // Back through the arrivals to a restart at or before from.
        qsizetype end = m_size;
        qsizetype found = -1;
        for (auto piece = m_pieces.crbegin(); piece != m_pieces.crend() && found < 0; ++piece) {
            const QByteArrayView bytes = piece->bytes();
            const qsizetype start = end - bytes.size();
            if (start <= from) {
                const qsizetype at = NarrowCodec::restartAtOrBefore(bytes, from - start);
                if (at >= 0) {
                    found = start + at;
                }
            }
            end = start;
        }
        if (found < 0) {
            return {};
        }
        from = found;
    }
    QByteArray newest = joined(from);
    // The backlog now ends where the newest bytes start.
    while (!m_pieces.empty()) {
        Piece &last = m_pieces.back();
        const qsizetype start = m_size - (last.to - last.from);
        m_least -= last.least;
        if (start < from) {
            last.to = last.from + (from - start);
            last.least = leastOf(last.bytes());
            m_least += last.least;
            m_size = from;
            break;
        }
        m_size = start;
        letGo(last.array);
        m_pieces.pop_back();
    }
    if (!m_hex && !newest.isEmpty()) {
        m_next = newest.first(1);
    }
    return newest;
}

QByteArray ReceiveBacklog::takeAll()
{
    QByteArray bytes = joined(0);
    clear();
    return bytes;
}

QString ReceiveBacklog::takeShown(qsizetype keep)
{
    if (m_hex) {
        // Only the pieces that can stay are formatted.
        const QByteArray bytes = joined(std::max<qsizetype>(m_size - (keep + 2) / 3, 0));
        clear();
        return HexPiecesText(bytes);
    }
    const QByteArray bytes = joined(0);
    clear();
    return decodedBefore(bytes, m_next, keep);
}

QString ReceiveBacklog::takeShownNewest(qsizetype size)
{
    if (m_hex) {
        return HexPiecesText(takeNewest(size));
    }
    const QByteArray next = m_next;
    const QByteArray bytes = takeNewest(size);
    if (bytes.isEmpty()) {
        // No place to start afresh in reach: the rest at once.
        return takeShown(m_size);
    }
    return decodedBefore(bytes, next, bytes.size());
}

QString ReceiveBacklog::decodedBefore(QByteArray bytes, const QByteArray &next, qsizetype keep)
{
    if (bytes.isEmpty()) {
        return {};
    }
    NarrowCodec codec;
    if (next.isEmpty()) {
        return codec.decodeTail(bytes, keep) + codec.flush();
    }
    // Decoded through the first of the bytes after them, so a character left unfinished at the
    // end shows as it does in the whole stream; that byte is a character of its own.
    bytes += next;
    QString text = codec.decodeTail(bytes, keep + 1);
    text.chop(1);
    return text;
}
