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
    const BoxEdit edit = PieceEdit(box.size(), piece, limit);
    return AppliedTo(std::move(box), edit);
}

BoxEdit PieceEdit(qsizetype boxSize, QStringView piece, qsizetype limit)
{
    // Nothing arrived, so nothing new needs the room.
    if (piece.isEmpty()) {
        return {};
    }
    limit = std::max<qsizetype>(limit, 0);
    if (boxSize + piece.size() <= limit) {
        return { false, piece.toString() };
    }
    return { true, piece.last(std::min(piece.size(), limit)).toString() };
}

qsizetype SizeAfter(qsizetype boxSize, const BoxEdit &edit)
{
    return edit.restart ? edit.text.size() : boxSize + edit.text.size();
}

void Then(BoxEdit &edit, BoxEdit next)
{
    if (next.restart) {
        edit = std::move(next);
    } else {
        edit.text += next.text;
    }
}

BoxEdit HexArrivalEdit(qsizetype boxSize, QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // Pieces that still fit behind the text already there.
    const qsizetype room = std::max<qsizetype>(HexReceiveLimit - boxSize, 0) / pieceSize;
    BoxEdit edit;
    if (n <= room) {
        appendHexPieces(edit.text, bytes);
        return edit;
    }
    // From the first piece that does not fit, the box restarts every perBox pieces; the last
    // restart is where the visible text begins.
    constexpr qsizetype perBox = HexReceiveLimit / pieceSize;
    const qsizetype start = room + (n - room - 1) / perBox * perBox;
    edit.restart = true;
    appendHexPieces(edit.text, bytes.sliced(start));
    return edit;
}

BoxEdit TextArrivalEdit(qsizetype boxSize, QStringView text)
{
    return PieceEdit(boxSize, text, TextReceiveLimit);
}

QString AppliedTo(QString box, const BoxEdit &edit)
{
    if (edit.restart) {
        return edit.text;
    }
    box += edit.text;
    return box;
}

QString AppendHexArrival(QString box, QByteArrayView bytes)
{
    const BoxEdit edit = HexArrivalEdit(box.size(), bytes);
    return AppliedTo(std::move(box), edit);
}

QString AppendTextArrival(QString box, QStringView text)
{
    const BoxEdit edit = TextArrivalEdit(box.size(), text);
    return AppliedTo(std::move(box), edit);
}
