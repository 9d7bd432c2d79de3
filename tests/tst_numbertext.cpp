/*
 * Checks two text-to-qint32 parsers against tables of inputs. Qt Test runs each checking slot once
 * per row of the table that its _data partner fills, and an empty std::optional stands for a
 * refused text. PeriodFromText is held to a lenient reading: the leading number counts, and text
 * without one gives 0. WholeNumberFromText is held to a strict one, where a unit, a group
 * separator or an inner blank refuses the text. Both are expected to round halves to even and to
 * refuse results outside qint32.
 */
#include "payload/NumberText.h"

#include <QTest>

class tst_NumberText : public QObject
{
    Q_OBJECT

private slots:
    void periodFromText_data();
    void periodFromText();
    void wholeNumberFromText_data();
    void wholeNumberFromText();
};

void tst_NumberText::periodFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    // Rows with fits false carry 0 as filler: value is compared only when a result is present.
    QTest::addColumn<qint32>("value");

    QTest::newRow("unitAfterNumber") << "250ms" << true << 250;
    QTest::newRow("halfDownToEven") << "2.5" << true << 2;
    QTest::newRow("halfUpToEven") << "3.5" << true << 4;
    QTest::newRow("halfOfLargeNumber") << "1000.5" << true << 1000;
    QTest::newRow("aboveHalf") << "0.51" << true << 1;
    QTest::newRow("negativeHalf") << "-2.5" << true << -2;
    QTest::newRow("noNumber") << "abc" << true << 0;
    QTest::newRow("empty") << QString() << true << 0;
    QTest::newRow("signOnly") << "-" << true << 0;
    QTest::newRow("pointOnly") << "." << true << 0;
    QTest::newRow("doubleSign") << "--5" << true << 0;
    // Blanks, tabs and line feeds are skipped even between digits, so this reads as 1000; a
    // carriage return or U+3000 ends the number instead.
    QTest::newRow("blankInside") << " 1 000" << true << 1000;
    QTest::newRow("tabAndLineFeedInside") << "\t1\n2" << true << 12;
    QTest::newRow("blankAfterSign") << "- 5" << true << -5;
    QTest::newRow("carriageReturnStops") << "1\r2" << true << 1;
    QTest::newRow("fullWidthBlankStops") << QStringLiteral(u"1\u30002") << true << 1;
    QTest::newRow("groupSeparatorStops") << "1,000" << true << 1;
    QTest::newRow("secondPointStops") << "1.5.5" << true << 2;
    QTest::newRow("fullWidthDigitsAreNoNumber") << QStringLiteral(u"\uFF11\uFF10") << true << 0;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("trailingPoint") << "5." << true << 5;
    QTest::newRow("leadingPoint") << ".6" << true << 1;
    QTest::newRow("exponent") << "1e3" << true << 1000;
    QTest::newRow("upperExponent") << "1.5E3" << true << 1500;
    // Rounding comes after the exponent: 25e-1 is 2.5, which goes to the even 2.
    QTest::newRow("negativeExponent") << "25e-1" << true << 2;
    QTest::newRow("blanksInExponent") << "1 e + 3" << true << 1000;
    QTest::newRow("exponentWithoutDigits") << "7e" << true << 7;
    QTest::newRow("exponentSignWithoutDigits") << "7e-x" << true << 7;
    QTest::newRow("tinyExponent") << "1e-400" << true << 0;
    QTest::newRow("zeroWithHugeExponent") << "0e999999999999999999999" << true << 0;
    // The digits alone are 1e400, past a double's range, yet times 1e-398 they make 100. A parser
    // that converts them before applying the exponent fails here.
    QTest::newRow("longMantissa") << "1" + QString(400, u'0') + "e-398" << true << 100;
    QTest::newRow("longFraction") << "0." + QString(400, u'0') + "5e402" << true << 50;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int; its negation would have a
    // wider type than the qint32 column.
    QTest::newRow("smallest") << "-2147483648" << true << -2147483647 - 1;
    // Range is judged after rounding: the even neighbour here is 2147483648, one too many, while
    // -2147483648.5 rounds back to the smallest value.
    QTest::newRow("largestPlusHalfRoundsOut") << "2147483647.5" << false << 0;
    QTest::newRow("belowLargestHalfStays") << "2147483646.5" << true << 2147483646;
    QTest::newRow("smallestMinusHalfStays") << "-2147483648.5" << true << -2147483647 - 1;
    QTest::newRow("pastLargest") << "2147483648" << false << 0;
    QTest::newRow("pastSmallest") << "-2147483649" << false << 0;
    QTest::newRow("exponentPastRange") << "1e10" << false << 0;
    QTest::newRow("hugeExponent") << "1e400" << false << 0;
    QTest::newRow("endlessExponent") << "1e99999999999999999999999" << false << 0;
}

void tst_NumberText::periodFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(qint32, value);

    const std::optional<qint32> period = PeriodFromText(text);
    QCOMPARE(period.has_value(), fits);
    if (fits) {
        QCOMPARE(*period, value);
    }
}

void tst_NumberText::wholeNumberFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<qint32>("value");

    QTest::newRow("plain") << "1001" << true << 1001;
    QTest::newRow("blanksAround") << " 1001 " << true << 1001;
    QTest::newRow("halfUpToEven") << "1001.5" << true << 1002;
    QTest::newRow("halfDownToEven") << "1002.5" << true << 1002;
    QTest::newRow("negative") << "-3" << true << -3;
    QTest::newRow("letters") << "abc" << false << 0;
    // The same text gives 250 as a period; here the unit refuses it.
    QTest::newRow("unitAfterNumber") << "250ms" << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("groupSeparator") << "1,000" << false << 0;
    QTest::newRow("blankInside") << "1 000" << false << 0;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("pastLargest") << "2147483648" << false << 0;
    QTest::newRow("pastSmallest") << "-2147483649" << false << 0;
    QTest::newRow("infinity") << "inf" << false << 0;
}

void tst_NumberText::wholeNumberFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(qint32, value);

    const std::optional<qint32> number = WholeNumberFromText(text);
    QCOMPARE(number.has_value(), isNumber);
    if (isNumber) {
        QCOMPARE(*number, value);
    }
}

QTEST_APPLESS_MAIN(tst_NumberText)
#include "tst_numbertext.moc"
