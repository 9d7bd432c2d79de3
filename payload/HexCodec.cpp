/*
 * Turns typed hexadecimal text into bytes, and a byte back into two-digit text. HexTextToBytes
 * strips the "0x" pairs, splits the rest at white space and passes each piece to HEX_to_DEC, which
 * reads it from the right and reports a number past the signed 32-bit range as no value.
 */
#include "payload/HexCodec.h"

#include <limits>

namespace {

constexpr qint64 maxValue = std::numeric_limits<qint32>::max();
// 16^8 already exceeds the range, so a non-zero digit at place 9 or further left always fails.
constexpr qsizetype maxPlaces = 8;

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    return -1;
}

} // namespace

std::optional<qint32> HEX_to_DEC(QStringView text)
{
    qint64 value = 0;
    qint64 weight = 1;
    qsizetype place = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i, ++place) {
        const int digit = digitValue(text[i]);
        // Zeros and characters that are no digit (-1) add nothing but still use up a place, so
        // "1G2" gives 256 + 2 = 258.
        if (digit > 0) {
            if (place > maxPlaces) {
                return std::nullopt;
            }
            value += digit * weight;
            if (value > maxValue) {
                return std::nullopt;
            }
        }
        // The weight stops at 16^7, so a long run of leading zeros cannot overflow it.
        if (place < maxPlaces) {
            weight *= 16;
        }
    }
    return static_cast<qint32>(value);
}

QByteArray HexTextToBytes(QStringView text)
{
    // One pass over non-overlapping "0x": what a removal joins is not searched again.
    QString stripped(text.size(), Qt::Uninitialized);
    QChar *out = stripped.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Only a lower-case x matches; "00xx" leaves "0x", since the scan moves on past the pair.
        if (text[i] == u'0' && i + 1 < n && text[i + 1] == u'x') {
            ++i;
            continue;
        }
        *out++ = text[i];
    }
    const QStringView rest(stripped.constData(), out - stripped.constData());

    // Every token takes a character and, but for the last, a separator.
    QByteArray bytes(rest.size() / 2 + 1, Qt::Uninitialized);
    char *byte = bytes.data();
    const qsizetype size = rest.size();
    qsizetype i = 0;
    while (i < size) {
        if (rest[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < size && !rest[i].isSpace()) {
            ++i;
        }
        // A piece here has at least one character; "1FF" is 511, over 0xFF, and gives 00.
        const std::optional<qint32> value = HEX_to_DEC(rest.sliced(start, i - start));
        *byte++ = value && *value <= 0xFF ? static_cast<char>(*value) : '\0';
    }
    bytes.truncate(byte - bytes.constData());
    return bytes;
}

QString HexByteText(quint8 byte)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const QChar text[] = { digits[byte >> 4], digits[byte & 0xF], u' ' };
    return QString(text, 3);
}
