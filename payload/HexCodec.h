#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// Hexadecimal digits to a number. Every character keeps its place counted from the right, but
// only 0-9 and A-F (either case) add to the value; the weight of place p is 16^(p-1). No value
// when the number exceeds the signed 32-bit range.
std::optional<qint32> HEX_to_DEC(QStringView text);

// The send box in hexadecimal: every "0x" is dropped, the rest is cut at runs of white space and
// each piece gives one byte, 00 when it is not a byte value. White space alone gives no byte.
QByteArray HexTextToBytes(QStringView text);

// A received byte as shown in hexadecimal display: two upper-case digits and a blank.
QString HexByteText(quint8 byte);
