/*
 * Feeds arbitrary text to the hexadecimal codec and aborts when a property breaks. The input
 * becomes one string, read first as a single number and then as a row of tokens, and the bytes
 * found are shown and read back.
 */
#include "payload/HexCodec.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QString>
#include <QStringList>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

void checkHexToDec(const QString &text)
{
    const std::optional<qint32> value = HEX_to_DEC(text);
    fuzzCheck(!value || *value >= 0, "HEX_to_DEC is never negative");

    // A character that is no digit keeps its place but adds nothing, exactly like a 0.
    QString zeroed = text;
    // An empty text does not count as digits, so it skips the comparison with Qt's own reading.
    bool allDigits = !text.isEmpty();
    for (QChar &c : zeroed) {
        if (!isHexDigit(c)) {
            c = u'0';
            allDigits = false;
        }
    }
    fuzzCheck(HEX_to_DEC(zeroed) == value, "non-digits count as 0 in their place");

    if (allDigits) {
        bool ok = false;
        const qulonglong expected = text.toULongLong(&ok, 16);
        // Both tests are needed, as ok only rules out what passes 64 bits. 7FFFFFFF has a value,
        // 80000000 has none.
        const bool fits = ok && expected <= qulonglong(INT_MAX);
        fuzzCheck(value.has_value() == fits, "digits have a value when they fit 32 bits");
        fuzzCheck(!fits || qulonglong(*value) == expected, "digits read as base 16");
    }
}

void checkHexTextToBytes(const QString &text)
{
    const QByteArray bytes = HexTextToBytes(text);

    QString stripped = text;
    stripped.remove(QStringLiteral("0x"));
    // simplified() cuts at the same white space as the codec.
    const QStringList tokens = stripped.simplified().split(u' ', Qt::SkipEmptyParts);
    fuzzCheck(bytes.size() == tokens.size(), "one byte per token after removing 0x");
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const std::optional<qint32> value = HEX_to_DEC(tokens[i]);
        // A token above FF is not cut to its low byte: 1FF gives 00, not FF.
        const auto expected = static_cast<char>(value && *value <= 0xFF ? *value : 0);
        fuzzCheck(bytes[i] == expected, "each token gives its value, or 00");
    }

    // What HexByteText shows reads back as the same bytes.
    QString shown;
    // The pieces are joined with nothing added, so HexByteText itself has to keep neighbouring
    // bytes apart.
    for (const char byte : bytes) {
        shown += HexByteText(static_cast<quint8>(byte));
    }
    fuzzCheck(HexTextToBytes(shown) == bytes, "hexadecimal display reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 becomes replacement characters, which the checks treat as non-digits.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkHexToDec(text);
    checkHexTextToBytes(text);
    return 0;
}
