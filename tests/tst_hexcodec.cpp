/*
 * Checks the conversions between hexadecimal text and numbers or bytes with tables of rows, plus
 * two loops that cover many values at once. HEX_to_DEC reads one token and gives a number or no
 * value. HexTextToBytes takes out the prefixes, cuts the text at white space and puts one byte in
 * the result for each token that is left, so a bad token becomes 00 and the later bytes keep their
 * places. HexByteText goes the other way, one byte at a time. The rows hold no state between them,
 * so their order does not matter.
 */
#include "payload/HexCodec.h"

#include <QTest>

class tst_HexCodec : public QObject
{
    Q_OBJECT

private slots:
    void hexToDec_data();
    void hexToDec();
    void hexTextToBytes_data();
    void hexTextToBytes();
    void manyTokens();
    void hexByteText();
};

void tst_HexCodec::hexToDec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<qint32>("value");

    // No digits add up to 0, so empty text converts; it is not a failure.
    QTest::newRow("empty") << QString() << true << 0;
    QTest::newRow("lowerCase") << "ff" << true << 255;
    QTest::newRow("mixedCase") << "aBcD" << true << 0xABCD;
    QTest::newRow("largest") << "7FFFFFFF" << true << 2147483647;
    QTest::newRow("oneBeyondLargest") << "80000000" << false << 0;
    QTest::newRow("allDigitsF") << "FFFFFFFF" << false << 0;
    // A character that is no digit counts as 0 but still takes up a place: in "1 " the 1 stands at
    // the second place, which gives 1 * 16 = 16.
    QTest::newRow("trailingBlankShiftsLeft") << "1 " << true << 16;
    QTest::newRow("trailingCrLfShiftsTwice") << "41\r\n" << true << 0x4100;
    QTest::newRow("upperXIsNonDigit") << "0X41" << true << 65;
    QTest::newRow("nonDigitFirst") << "G1" << true << 1;
    QTest::newRow("nonDigitLast") << "1G" << true << 16;
    QTest::newRow("nonDigitsOnly") << "xyz" << true << 0;
    QTest::newRow("fullWidthDigitsAreNonDigits") << QStringLiteral(u"\uFF14\uFF11") << true << 0;
    // Places are counted in UTF-16 units. The emoji takes two, so the 1 stands at the third place:
    // 0x100.
    QTest::newRow("surrogatePairTwoPlaces") << QStringLiteral(u"1\U0001F600") << true << 0x100;
    QTest::newRow("leadingZeros") << "000000000041" << true << 65;
    QTest::newRow("zerosFarLeftAddNothing") << QString(300, u'0') + "41" << true << 65;
    QTest::newRow("longTokenOfZeros") << QString(5000, u'0') << true << 0;
    // Nine places are too many only when the ninth holds a digit other than 0; the rows of zeros
    // above go far beyond it and still convert.
    QTest::newRow("digitAtPlace9") << "100000000" << false << 0;
    QTest::newRow("nonDigitsPushDigitToPlace9") << "1" + QString(8, u' ') << false << 0;
    // Seven digits and a blank make 0x7FFFFFF0, which still fits 31 bits; the next row makes
    // 0x80000000, which does not.
    QTest::newRow("nonDigitPushesJustInRange") << "7FFFFFF " << true << 0x7FFFFFF0;
    QTest::newRow("nonDigitPushesOutOfRange") << "8000000 " << false << 0;
}

void tst_HexCodec::hexToDec()
{
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(qint32, value);

    const std::optional<qint32> result = HEX_to_DEC(text);
    QCOMPARE(result.has_value(), converts);
    // A row that must not convert has no number to compare, and reading an empty optional would be
    // undefined.
    if (converts) {
        QCOMPARE(*result, value);
    }
}

void tst_HexCodec::hexTextToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("mixedCaseAndPrefix") << "0A 0b 0xFF" << QByteArray::fromHex("0a0bff");
    QTest::newRow("pairs") << "41 42 43" << QByteArray::fromHex("414243");
    QTest::newRow("prefixed") << "0x41 0x42" << QByteArray::fromHex("4142");
    QTest::newRow("prefixTwice") << "0x0x41" << QByteArray::fromHex("41");
    QTest::newRow("upperXIsNotAPrefix") << "0X41" << QByteArray::fromHex("41");
    // The prefix is taken out in one pass. "00xx" becomes "0x", which is not looked at again and
    // converts as a token of its own: 0 and a non-digit give 00.
    QTest::newRow("removalJoinsNoNewPrefix") << "00xx" << QByteArray::fromHex("00");
    QTest::newRow("prefixInsideToken") << "40x1" << QByteArray::fromHex("41");
    QTest::newRow("singleDigit") << "4" << QByteArray::fromHex("04");
    QTest::newRow("trailingBlank") << "41 " << QByteArray::fromHex("41");
    QTest::newRow("leadingBlank") << " 41" << QByteArray::fromHex("41");
    QTest::newRow("doubleBlank") << "41  42" << QByteArray::fromHex("4142");
    QTest::newRow("trailingCrLf") << "41 42\r\n" << QByteArray::fromHex("4142");
    QTest::newRow("lineBreakSeparates") << "41\r\n42" << QByteArray::fromHex("4142");
    QTest::newRow("loneLineFeed") << "41\n42" << QByteArray::fromHex("4142");
    QTest::newRow("tab") << "41\t42" << QByteArray::fromHex("4142");
    QTest::newRow("ideographicBlank")
        << QStringLiteral(u"41\u300042") << QByteArray::fromHex("4142");
    QTest::newRow("overByte") << "100" << QByteArray::fromHex("00");
    QTest::newRow("failedConversion") << "FFFFFFFF" << QByteArray::fromHex("00");
    QTest::newRow("nonDigitToken") << "41 zz 42" << QByteArray::fromHex("410042");
    // The G counts as a zero digit, so the token is 0x410. The result is 00 and not the low byte
    // 10: a value above FF is replaced, not cut.
    QTest::newRow("nonDigitShiftsOutOfByte") << "41G" << QByteArray::fromHex("00");
    QTest::newRow("badTokenKeepsItsPlace") << "41 100 42" << QByteArray::fromHex("410042");
    // With the prefix gone no token is left, so there is no byte either, unlike a token of
    // non-digits, which gives 00.
    QTest::newRow("prefixAlone") << "0x" << QByteArray();
    QTest::newRow("prefixBetweenBlanks") << "41 0x 42" << QByteArray::fromHex("4142");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("whiteSpaceOnly") << QStringLiteral(u" \t\r\n \u3000 ") << QByteArray();
}

void tst_HexCodec::hexTextToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    QCOMPARE(HexTextToBytes(text), bytes);
}

void tst_HexCodec::manyTokens()
{
    // Far more tokens than a 16-bit index holds: every one is converted.
    constexpr int count = 100000;
    QString text;
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        // The cast keeps the low eight bits. As 7 is odd, 256 steps in a row go through all byte
        // values.
        const auto byte = static_cast<quint8>(i * 7);
        // Odd steps carry the prefix and each third step ends in CR LF, so both forms are mixed:
        // step 1 writes "0x7 ", step 3 writes "0x15" and a line break.
        text += (i % 2 ? "0x" : "") + QString::number(byte, 16) + (i % 3 ? " " : "\r\n");
        expected.append(static_cast<char>(byte));
    }
    QCOMPARE(HexTextToBytes(text), expected);
}

void tst_HexCodec::hexByteText()
{
    // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would not end.
    for (int value = 0; value <= 0xFF; ++value) {
        const auto byte = static_cast<quint8>(value);
        const QString expected
            = QString::fromLatin1(QByteArray(1, static_cast<char>(byte)).toHex().toUpper()) + u' ';
        QCOMPARE(HexByteText(byte), expected);
    }
}

QTEST_APPLESS_MAIN(tst_HexCodec)
#include "tst_hexcodec.moc"
