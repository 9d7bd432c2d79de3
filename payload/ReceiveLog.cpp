#include "payload/ReceiveLog.h"

#include "payload/HexCodec.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype pieceSize = 3;

// HexByteText of each byte, written in place: a text per byte would cost more than the rest.
void appendHexPieces(QString &box, QByteArrayView bytes)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const qsizetype at = box.size();
    box.resize(at + bytes.size() * pieceSize);
    char16_t *out = reinterpret_cast<char16_t *>(box.data()) + at;
    for (const char byte : bytes) {
        const auto value = static_cast<quint8>(byte);
        *out++ = digits[value >> 4];
        *out++ = digits[value & 0xF];
        *out++ = u' ';
    }
}

// Where a cut inside a line is moved on to, after a blank, when one comes this soon.
constexpr qsizetype nearBlank = 16;

qsizetype cutInLine(QStringView box, qsizetype need);

} // namespace

QString HexPiecesText(QByteArrayView bytes)
{
    QString text;
    appendHexPieces(text, bytes);
    return text;
}

qsizetype KeptSize(ReceiveLimit limit)
{
    switch (limit) {
    case ReceiveLimit::Standard:
        break;
    case ReceiveLimit::Keep1MB:
        return qsizetype(1) << 20;
    case ReceiveLimit::Keep16MB:
        return qsizetype(16) << 20;
    }
    return 0;
}

qsizetype ReceiveDropTo(qsizetype keep)
{
    return keep - keep / 8;
}

qsizetype LastLineBreak(QStringView text)
{
    for (qsizetype at = text.size(); at > 0; --at) {
        if (text[at - 1] == u'\n' || text[at - 1] == u'\r') {
            return at - 1;
        }
    }
    return -1;
}

qsizetype DropFront(QStringView box, qsizetype keep)
{
    if (keep <= 0 || box.size() <= keep) {
        return 0;
    }
    return DropFront(box, keep, LastLineBreak(box));
}

qsizetype DropFront(QStringView box, qsizetype keep, qsizetype lastBreak)
{
    if (keep <= 0 || box.size() <= keep) {
        return 0;
    }
    const qsizetype need = box.size() - ReceiveDropTo(keep);
    if (lastBreak < need - 1) {
        return cutInLine(box, need);
    }
    // The first line break at or after need - 1 ends the line that must go: an LF, or a CR
    // before it that no LF follows.
    const qsizetype lf = box.indexOf(u'\n', need - 1);
    const qsizetype before = (lf < 0 ? box.size() : lf) - (need - 1);
    const qsizetype cr = box.sliced(need - 1, before).indexOf(u'\r');
    qsizetype lineBreak = lf;
    if (cr >= 0 && cr + 1 < before) {
        lineBreak = need - 1 + cr;
    }
    if (lineBreak >= 0 && lineBreak + 1 < box.size()) {
        return lineBreak + 1;
    }
    return cutInLine(box, need);
}

namespace {

// The newest line alone is longer than what is kept: its oldest part goes.
qsizetype cutInLine(QStringView box, qsizetype need)
{
    qsizetype cut = need;
    for (qsizetype at = need; at < std::min(box.size(), need + nearBlank); ++at) {
        if (box[at - 1] == u' ') {
            cut = at;
            break;
        }
    }
    if (cut < box.size() && box[cut].isLowSurrogate()) {
        ++cut;
    }
    return cut;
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

BoxEdit PieceEdit(qsizetype boxSize, QStringView piece, ReceiveLimit limit, bool hexDisplay)
{
    const qsizetype keep = KeptSize(limit);
    if (keep == 0) {
        return PieceEdit(boxSize, piece, hexDisplay ? HexReceiveLimit : TextReceiveLimit);
    }
    if (piece.isEmpty()) {
        return {};
    }
    if (piece.size() > keep) {
        return { true, piece.last(keep).toString(), keep };
    }
    return { false, piece.toString(), keep };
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
        edit.keep = std::max(edit.keep, next.keep);
    }
}

BoxEdit HexArrivalEdit(qsizetype boxSize, QByteArrayView bytes, ReceiveLimit limit)
{
    const qsizetype n = bytes.size();
    if (const qsizetype keep = KeptSize(limit)) {
        BoxEdit edit;
        edit.keep = keep;
        const qsizetype fit = keep / pieceSize;
        if (n > fit) {
            edit.restart = true;
            bytes = bytes.last(fit);
        }
        appendHexPieces(edit.text, bytes);
        return edit;
    }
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

qsizetype TextArrivalKept(ReceiveLimit limit)
{
    const qsizetype keep = KeptSize(limit);
    return keep > 0 ? keep : TextReceiveLimit;
}

BoxEdit TextArrivalEdit(qsizetype boxSize, QStringView text, ReceiveLimit limit)
{
    return PieceEdit(boxSize, text, limit, false);
}

QString AppliedTo(QString box, const BoxEdit &edit)
{
    if (edit.restart) {
        box = edit.text;
    } else {
        box += edit.text;
    }
    box.remove(0, DropFront(box, edit.keep));
    return box;
}

QString AppendHexArrival(QString box, QByteArrayView bytes, ReceiveLimit limit)
{
    const BoxEdit edit = HexArrivalEdit(box.size(), bytes, limit);
    return AppliedTo(std::move(box), edit);
}

QString AppendTextArrival(QString box, QStringView text, ReceiveLimit limit)
{
    const BoxEdit edit = TextArrivalEdit(box.size(), text, limit);
    return AppliedTo(std::move(box), edit);
}
