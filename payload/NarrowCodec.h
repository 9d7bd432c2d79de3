#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text crosses the links in GB18030. Encoding is stateless; each link keeps one decoder so a
// character split across two arrivals comes out whole.
class NarrowCodec
{
public:
    static QByteArray encode(QStringView text);
    // NarrowLength: the bytes the text takes on the wire.
    static qint64 length(QStringView text);

    // Decodes every complete character and holds back a trailing unfinished one.
    QString decode(QByteArrayView bytes);
    // The same as decode, held-back bytes included, but a long arrival may lose its start: the
    // text is the end of what decode gives, all of it or at least its last `keep` characters.
    // Only about that much of the arrival is decoded, so a box that keeps the newest `keep`
    // characters costs the same whatever the arrival's size.
    QString decodeTail(QByteArrayView bytes, qsizetype keep);
    // The held-back bytes, handed over when the link switches to raw bytes so none are lost.
    QByteArray takePending();
    // The link has ended: held-back bytes can no longer become a character and show as U+FFFD.
    QString flush();
    bool hasPending() const { return !m_pending.isEmpty(); }

    // The last place at or before `at` where decoding may start afresh (a byte that is always a
    // character of its own), -1 when there is none.
    static qsizetype restartAtOrBefore(QByteArrayView bytes, qsizetype at);
    // The first such place at or after `at`, -1 when there is none.
    static qsizetype restartAtOrAfter(QByteArrayView bytes, qsizetype at);
    // How many UTF-16 units the bytes decode to at the least, wherever in a stream they lie,
    // counted without decoding them.
    static qsizetype leastLength(QByteArrayView bytes);
    void reset() { m_pending.clear(); }

private:
    // The complete characters of pending + bytes; what follows them is kept as pending. The view
    // is of bytes itself, or of joined when bytes were held back.
    QByteArrayView takeComplete(QByteArrayView bytes, QByteArray &joined);

    QByteArray m_pending;
};
