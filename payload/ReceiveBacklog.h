#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>

// Arrivals in front of what a receive box shows, kept as the bytes they came as. In a flood into
// a box that keeps much, most arrivals are pushed out by newer ones before anyone looks at them,
// so they are decoded or formatted only when the box is read or shows them, and only as much of
// them as can stay. The first arrival starts where decoding may start afresh.
class ReceiveBacklog
{
public:
    // keep: the characters the box keeps; older arrivals that could not stay are let go as newer
    // ones come.
    ReceiveBacklog(bool hexDisplay, qsizetype keep)
        : m_hex(hexDisplay)
        , m_keep(keep)
    { }
    ~ReceiveBacklog();
    ReceiveBacklog(const ReceiveBacklog &) = delete;
    ReceiveBacklog &operator=(const ReceiveBacklog &) = delete;

    bool hexDisplay() const { return m_hex; }
    bool isEmpty() const { return m_size == 0; }
    // In bytes.
    qsizetype size() const { return m_size; }
    // How many characters the bytes show as at the least: in hexadecimal display exactly.
    qsizetype leastShown() const { return m_least; }

    void append(const QByteArray &bytes);
    // Another backlog's bytes after these, sharing its arrays.
    void append(const ReceiveBacklog &other);
    // `behind` more characters at the least will follow these bytes: the oldest arrivals that
    // cannot stay in front of them go.
    void makeRoom(qsizetype behind);
    // The same bytes in a backlog of its own that shares their arrays, for a caller that takes
    // from one while the other goes on.
    std::shared_ptr<ReceiveBacklog> copied() const;
    // The newest `size` bytes or a few more, from a place where decoding may start afresh,
    // taken out; the rest shows as the text in front of theirs. Empty when the text display
    // finds no such place.
    QByteArray takeNewest(qsizetype size);
    // All the bytes, taken out, for a caller that decodes them as the stream goes on.
    QByteArray takeAll();
    // What the bytes show as, at least their last `keep` characters, taken out.
    QString takeShown(qsizetype keep);
    // What the newest `size` bytes or a few more show as, taken out, for a caller that decodes
    // the backlog from its end a slice at a time.
    QString takeShownNewest(qsizetype size);

private:
    struct Piece
    {
        QByteArray array;
        qsizetype from = 0;
        qsizetype to = 0;
        qsizetype least = 0;

        QByteArrayView bytes() const { return QByteArrayView(array).sliced(from, to - from); }
    };

    qsizetype leastOf(QByteArrayView bytes) const;
    // Back to the link's pool, unless another backlog still holds it.
    static void letGo(QByteArray &array);
    void dropOldest(std::size_t count);
    QByteArray joined(qsizetype from) const;
    // What bytes show as, at least their last `keep` characters, when `next` (empty at the end of
    // the stream) is the byte that follows them.
    static QString decodedBefore(QByteArray bytes, const QByteArray &next, qsizetype keep);
    void clear();

    bool m_hex;
    qsizetype m_keep;
    std::deque<Piece> m_pieces;
    qsizetype m_size = 0;
    qsizetype m_least = 0;
    // In text display, once the newest bytes were taken: the first of them, which ends any
    // character left unfinished before it as it does in the whole stream.
    QByteArray m_next;
};
