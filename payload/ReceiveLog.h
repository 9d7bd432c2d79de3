#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

class ReceiveBacklog;

// Longest text a receive box keeps, in UTF-16 units, for each display mode.
inline constexpr qsizetype HexReceiveLimit = 1024;
inline constexpr qsizetype TextReceiveLimit = 20000;

// The box after one piece arrives. A piece that would take the box past its limit starts the box
// afresh, so the newest data stays visible; a piece longer than the limit keeps its end.
QString AppendReceived(QString box, QStringView piece, qsizetype limit);

// How much a receive box keeps. Standard: HexReceiveLimit or TextReceiveLimit, the box emptied
// past it. The larger ones are that many UTF-16 units (1 MB is 1,048,576 of them) in either
// display, the oldest lines dropped past it.
enum class ReceiveLimit { Standard, Keep1MB, Keep16MB };

// In UTF-16 units; 0 for Standard, whose limit depends on the display.
qsizetype KeptSize(ReceiveLimit limit);

// How many characters go from the front of a box that keeps `keep`: none while it holds no more.
// Past it the box drops to ReceiveDropTo(keep), an eighth below it, or further in one step, so
// that dropping costs a move of the box and a search through it only once in a while: up to and
// including the first line break (CR LF counts as one) at or after what must go, so old lines go
// whole; where no line break follows, the one line left is longer than that and its oldest part
// goes, cut after a blank when one is near (in hexadecimal display, between pairs).
qsizetype DropFront(QStringView box, qsizetype keep);
// The same, for a caller that knows where the box's last CR or LF is (-1: none), so that a box
// without line breaks after what must go is not searched for one.
qsizetype DropFront(QStringView box, qsizetype keep, qsizetype lastBreak);
// Where the text's last CR or LF is, -1 when it has none.
qsizetype LastLineBreak(QStringView text);
qsizetype ReceiveDropTo(qsizetype keep);

// What one arrival does to a receive box: text is appended to it, or, with restart, the box is
// emptied first and then holds text. With keep above 0, the box then drops the oldest lines past
// keep (DropFront). A box applies this without handing its text out and back.
struct BoxEdit
{
    bool restart = false;
    QString text;
    qsizetype keep = 0;
    // With restart: bytes not yet shown in front of text, which the box shows as its first
    // characters, at least as many as keep allows, once it is read or quiet.
    std::shared_ptr<ReceiveBacklog> front = nullptr;
    // With front: the bytes go on from the front the box holds, and hold that front's bytes and
    // those of the text after it again; what the box held in front of them stays. Otherwise the
    // box's whole text goes in front of the bytes, as far as keep lets it stay.
    bool frontGoesOn = false;
};

// HexByteText of each byte, one after the other.
QString HexPiecesText(QByteArrayView bytes);

// A whole arrival in hexadecimal display: under the standard limit the same box as appending
// HexByteText of each byte in turn under HexReceiveLimit, but only the bytes that stay visible are
// formatted. Under a larger limit the pieces are appended, and an arrival longer than the limit
// alone restarts the box with its newest pieces.
BoxEdit HexArrivalEdit(
    qsizetype boxSize, QByteArrayView bytes, ReceiveLimit limit = ReceiveLimit::Standard);

// A whole decoded arrival in text display, one piece under TextReceiveLimit or the larger limit.
BoxEdit TextArrivalEdit(
    qsizetype boxSize, QStringView text, ReceiveLimit limit = ReceiveLimit::Standard);

// The most characters of one arrival's text that can stay in a box in text display.
qsizetype TextArrivalKept(ReceiveLimit limit);

QString AppliedTo(QString box, const BoxEdit &edit);

// One piece of shown text under a limit, by the rule of AppendReceived, for a box that holds
// boxSize characters.
BoxEdit PieceEdit(qsizetype boxSize, QStringView piece, qsizetype limit);
// The same under the box's limit: the standard one of the display, or a larger one that keeps the
// newest part of a piece longer than itself and leaves the rest to DropFront.
BoxEdit PieceEdit(qsizetype boxSize, QStringView piece, ReceiveLimit limit, bool hexDisplay);
// What the box holds after the edit.
qsizetype SizeAfter(qsizetype boxSize, const BoxEdit &edit);
// Two edits made one after the other, as one: a restart in the later one drops the earlier.
void Then(BoxEdit &edit, BoxEdit next);

// The box after a whole arrival, for whoever holds the box as a text.
QString AppendHexArrival(
    QString box, QByteArrayView bytes, ReceiveLimit limit = ReceiveLimit::Standard);
QString AppendTextArrival(
    QString box, QStringView text, ReceiveLimit limit = ReceiveLimit::Standard);
