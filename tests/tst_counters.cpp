/*
 * Checks the arithmetic behind the TX and RX counters: how many bytes a send adds, how a count
 * grows, and how its label reads. The amounts come from text that first goes through the real
 * GB18030 or hex conversion, so the tables state the bytes that go out. Growth is checked up to
 * the 32-bit limit, where an amount that does not fit is dropped whole. One test runs amount,
 * count and label in a row, since a dropped send must leave the label unchanged too.
 */
#include "payload/Counters.h"
#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"

#include <QTest>

#include <limits>

namespace {

// The highest count, 2147483647; the tables place their cases just below it and on it.
constexpr qint32 top = std::numeric_limits<qint32>::max();

} // namespace

class tst_Counters : public QObject
{
    Q_OBJECT

private slots:
    void textSendAmount_data();
    void textSendAmount();
    void hexSendAmount_data();
    void hexSendAmount();
    void addToCounter_data();
    void addToCounter();
    void countStopsBelowTop();
    void labelText_data();
    void labelText();
};

void tst_Counters::textSendAmount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("amount");

    QTest::newRow("ascii") << "abc" << true << qint64(3);
    QTest::newRow("crLf") << "AB\r\n" << true << qint64(4);
    QTest::newRow("twoChineseCharacters") << QStringLiteral(u"\u4E2D\u6587") << true << qint64(4);
    // One byte for each Latin letter and two for the Chinese character: 1 + 2 + 1 = 4.
    QTest::newRow("mixed") << QStringLiteral(u"a\u4E2Db") << true << qint64(4);
    // A character beyond GBK takes four bytes, though QString holds it as two units.
    QTest::newRow("beyondGbk") << QStringLiteral(u"\U0001F600") << true << qint64(4);
    QTest::newRow("empty") << QString() << true << qint64(0);
    // A refused send adds nothing, however long its text.
    QTest::newRow("refused") << "abc" << false << qint64(0);
    QTest::newRow("refusedChinese") << QStringLiteral(u"\u4E2D\u6587") << false << qint64(0);
}

void tst_Counters::textSendAmount()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, amount);

    QCOMPARE(TextSendAmount(NarrowCodec::encode(text), accepted), amount);
}

void tst_Counters::hexSendAmount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("amount");

    // The bytes that go out, not the characters typed.
    QTest::newRow("pairs") << "41 42 43" << true << qint64(3);
    QTest::newRow("prefixed") << "0x41 0x42" << true << qint64(2);
    QTest::newRow("lineBreakAtEnd") << "41 42\r\n" << true << qint64(2);
    // A token that is not hex still yields one byte, so it counts: 41 and one for "zz" make 2.
    QTest::newRow("badTokenStillSent") << "41 zz" << true << qint64(2);
    // A bare prefix yields no byte, so even an accepted send adds 0.
    QTest::newRow("prefixAlone") << "0x" << true << qint64(0);
    QTest::newRow("refused") << "41 42 43" << false << qint64(0);
}

void tst_Counters::hexSendAmount()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, amount);

    QCOMPARE(HexSendAmount(HexTextToBytes(text), accepted), amount);
}

void tst_Counters::addToCounter_data()
{
    QTest::addColumn<qint32>("count");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint32>("result");

    QTest::newRow("fromZero") << 0 << qint64(5) << 5;
    QTest::newRow("nothing") << 42 << qint64(0) << 42;
    QTest::newRow("reachesTop") << top - 7 << qint64(7) << top;
    // The count is neither clamped nor wrapped: 2147483640 + 10 is past the top, so the old value
    // stays.
    QTest::newRow("pastTopDropped") << top - 7 << qint64(10) << top - 7;
    QTest::newRow("atTopOneMoreDropped") << top << qint64(1) << top;
    QTest::newRow("atTopNothing") << top << qint64(0) << top;
    QTest::newRow("amountBeyond32Bits") << 0 << (qint64(1) << 32) << 0;
    // Even a 64-bit sum would overflow here, so the limit has to be tested without first adding
    // the two.
    QTest::newRow("largestAmountDropped") << 1 << std::numeric_limits<qint64>::max() << 1;
}

void tst_Counters::addToCounter()
{
    QFETCH(qint32, count);
    QFETCH(qint64, amount);
    QFETCH(qint32, result);

    QCOMPARE(AddToCounter(count, amount), result);
}

void tst_Counters::countStopsBelowTop()
{
    // A dropped send leaves the count and its label; a later one that fits is made.
    qint32 tx = top - 7;
    // Ten bytes do not fit in the seven left, so the count stays at 2147483640.
    tx = AddToCounter(tx, TextSendAmount("0123456789", true));
    QCOMPARE(tx, top - 7);
    QCOMPARE(CounterLabelText(TxPrefix, tx), QStringLiteral(u"TX\uFF1A2147483640"));
    // Seven bytes fit exactly: an earlier drop does not block the counter.
    tx = AddToCounter(tx, TextSendAmount("0123456", true));
    QCOMPARE(tx, top);
    QCOMPARE(CounterLabelText(TxPrefix, tx), QStringLiteral(u"TX\uFF1A2147483647"));
}

void tst_Counters::labelText_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<qint32>("count");
    QTest::addColumn<QString>("text");

    // The colon is the full-width one.
    QTest::newRow("txZero") << TxPrefix.toString() << 0 << QStringLiteral(u"TX\uFF1A0");
    QTest::newRow("rxZero") << RxPrefix.toString() << 0 << QStringLiteral(u"RX\uFF1A0");
    // Digits are written without thousands separators.
    QTest::newRow("noGrouping") << RxPrefix.toString() << 1234567
                                << QStringLiteral(u"RX\uFF1A1234567");
    QTest::newRow("top") << TxPrefix.toString() << top << QStringLiteral(u"TX\uFF1A2147483647");
}

void tst_Counters::labelText()
{
    QFETCH(QString, prefix);
    QFETCH(qint32, count);
    QFETCH(QString, text);

    QCOMPARE(CounterLabelText(prefix, count), text);
}

// These are plain functions, so no application object is created.
QTEST_APPLESS_MAIN(tst_Counters)
#include "tst_counters.moc"
