#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Longest text a receive box keeps, in UTF-16 units, for each display mode.
inline constexpr qsizetype HexReceiveLimit = 1024;
inline constexpr qsizetype TextReceiveLimit = 20000;

// The box after one piece arrives. A piece that would take the box past its limit starts the box
// afresh, so the newest data stays visible; a piece longer than the limit keeps its end.
QString AppendReceived(QString box, QStringView piece, qsizetype limit);

// What one arrival does to a receive box: text is appended to it, or, with restart, the box is
// emptied first and then holds text. A box applies this without handing its text out and back.
struct BoxEdit
{
    bool restart = false;
    QString text;
};

// A whole arrival in hexadecimal display: the same box as appending HexByteText of each byte in
// turn under HexReceiveLimit, but only the bytes that stay visible are formatted.
BoxEdit HexArrivalEdit(qsizetype boxSize, QByteArrayView bytes);

// A whole decoded arrival in text display, one piece under TextReceiveLimit.
BoxEdit TextArrivalEdit(qsizetype boxSize, QStringView text);

QString AppliedTo(QString box, const BoxEdit &edit);

// One piece of shown text under a limit, by the rule of AppendReceived, for a box that holds
// boxSize characters.
BoxEdit PieceEdit(qsizetype boxSize, QStringView piece, qsizetype limit);
// What the box holds after the edit.
qsizetype SizeAfter(qsizetype boxSize, const BoxEdit &edit);
// Two edits made one after the other, as one: a restart in the later one drops the earlier.
void Then(BoxEdit &edit, BoxEdit next);

// The box after a whole arrival, for whoever holds the box as a text.
QString AppendHexArrival(QString box, QByteArrayView bytes);
QString AppendTextArrival(QString box, QStringView text);
