#pragma once

#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"

#include <QByteArrayView>

#include <optional>

// Turns each arrival into a receive box's edit in the display chosen. Text display decodes here,
// so a character split between arrivals comes out whole, and bytes held back for one are shown
// as hexadecimal first when the display switches.
class ReceiveDecoder
{
public:
    // boxSize: what the box holds now, in UTF-16 units; limit: what it keeps.
    BoxEdit take(qsizetype boxSize, QByteArrayView bytes, bool hexDisplay,
        ReceiveLimit limit = ReceiveLimit::Standard);
    // The link is gone: what waits for the rest of a character, as it stands; nothing when
    // nothing waits.
    std::optional<BoxEdit> endLink(
        qsizetype boxSize, bool hexDisplay, ReceiveLimit limit = ReceiveLimit::Standard);

    // The same steps for a view that shows more than the bytes: an arrival's text as take()
    // decodes it (at least its last `keep` characters), the bytes held back for a character,
    // and what they show as once the link is gone.
    QString decodeTail(QByteArrayView bytes, qsizetype keep)
    {
        return m_codec.decodeTail(bytes, keep);
    }
    QByteArray takeHeld() { return m_codec.takePending(); }
    bool hasHeld() const { return m_codec.hasPending(); }
    QString flush() { return m_codec.flush(); }

private:
    NarrowCodec m_codec;
};
