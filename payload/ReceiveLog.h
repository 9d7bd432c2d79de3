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

// A whole arrival in hexadecimal display: the same box as appending HexByteText of each byte in
// turn under HexReceiveLimit, but only the bytes that stay visible are formatted.
QString AppendHexArrival(QString box, QByteArrayView bytes);

// A whole decoded arrival in text display, one piece under TextReceiveLimit.
QString AppendTextArrival(QString box, QStringView text);
