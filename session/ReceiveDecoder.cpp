#include "session/ReceiveDecoder.h"

BoxEdit ReceiveDecoder::take(
    qsizetype boxSize, QByteArrayView bytes, bool hexDisplay, ReceiveLimit limit)
{
    if (hexDisplay) {
        QByteArray held = m_codec.takePending();
        if (held.isEmpty()) {
            return HexArrivalEdit(boxSize, bytes, limit);
        }
        held.append(bytes);
        return HexArrivalEdit(boxSize, held, limit);
    }
    // The box keeps the newest characters only; the start of a longer arrival need not be
    // decoded.
    return TextArrivalEdit(boxSize, m_codec.decodeTail(bytes, TextArrivalKept(limit)), limit);
}

std::optional<BoxEdit> ReceiveDecoder::endLink(
    qsizetype boxSize, bool hexDisplay, ReceiveLimit limit)
{
    if (!m_codec.hasPending()) {
        return std::nullopt;
    }
    if (hexDisplay) {
        return HexArrivalEdit(boxSize, m_codec.takePending(), limit);
    }
    return TextArrivalEdit(boxSize, m_codec.flush(), limit);
}
