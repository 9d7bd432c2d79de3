#include "payload/ReceiveLog.h"

#include "payload/HexCodec.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype pieceSize = 3;

void appendHexPieces(QString &box, QByteArrayView bytes)
{
    box.reserve(box.size() + bytes.size() * pieceSize);
    for (const char byte : bytes) {
        box += HexByteText(static_cast<quint8>(byte));
    }
}

} // namespace

QString AppendReceived(QString box, QStringView piece, qsizetype limit)
{
    // Nothing arrived, so nothing new needs the room.
    if (piece.isEmpty()) {
        return box;
    }
    limit = std::max<qsizetype>(limit, 0);
    if (box.size() + piece.size() <= limit) {
        box += piece;
        return box;
    }
    return piece.last(std::min(piece.size(), limit)).toString();
}

QString AppendHexArrival(QString box, QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // Pieces that still fit behind the text already there.
    const qsizetype room = std::max<qsizetype>(HexReceiveLimit - box.size(), 0) / pieceSize;
    if (n <= room) {
        appendHexPieces(box, bytes);
        return box;
    }
    // From the first piece that does not fit, the box restarts every perBox pieces; the last
    // restart is where the visible text begins.
    constexpr qsizetype perBox = HexReceiveLimit / pieceSize;
    const qsizetype start = room + (n - room - 1) / perBox * perBox;
    QString fresh;
    appendHexPieces(fresh, bytes.sliced(start));
    return fresh;
}

QString AppendTextArrival(QString box, QStringView text)
{
    return AppendReceived(std::move(box), text, TextReceiveLimit);
}
