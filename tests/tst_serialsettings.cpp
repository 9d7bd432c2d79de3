/*
 * Checks the text side of the serial settings, with no window or device: SerialSettings parses
 * "rate,parity,data bits,stop bits" and writes it back in canonical form, and SerialChoices turns
 * list items into port numbers, rates and parity codes. Table rows mark a refusal with an empty
 * canonical text or a 0, which the test functions compare with an empty optional. The rate and
 * parity tests join the two classes, so what a list can offer is also what the settings parser
 * takes.
 */
#include "components/SerialChoices.h"
#include "components/SerialSettings.h"

#include <QTest>

using Parity = SerialSettings::Parity;
using StopBits = SerialSettings::StopBits;

// Lets whole SerialSettings values serve as a column of the parse table.
Q_DECLARE_METATYPE(SerialSettings)

class TestSerialSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void defaultIsNineSixHundredEightNoneOne();
    void portNumber_data();
    void portNumber();
    void customBaud_data();
    void customBaud();
    void everyParityItemReadsBack();
    void defaultsAreChoices();
};

void TestSerialSettings::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // empty: refused
    QTest::addColumn<SerialSettings>("value");

    const auto accepted = [](const char *name, const char *text, const char *canonical,
                              SerialSettings value) {
        // The accepted rows are plain ASCII, so Latin-1 is enough. The refused rows include
        // full-width characters and need UTF-8.
        QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(canonical) << value;
    };
    const auto refused = [](const char *name, const char *text) {
        // The default value only fills the column; parse() returns before comparing it.
        QTest::newRow(name) << QString::fromUtf8(text) << QString() << SerialSettings();
    };
    accepted("default of the window", "115200,n,8,1", "115200,n,8,1",
        { 115200, Parity::None, 8, StopBits::One });
    accepted(
        "upper-case parity", "9600,E,7,1", "9600,e,7,1", { 9600, Parity::Even, 7, StopBits::One });
    accepted("odd parity", "19200,o,8,1", "19200,o,8,1", { 19200, Parity::Odd, 8, StopBits::One });
    accepted(
        "upper-case none", "38400,N,8,2", "38400,n,8,2", { 38400, Parity::None, 8, StopBits::Two });
    // The digits 1 and 0 are read as mark and space, but the canonical text has the letters m and
    // s.
    accepted("mark code 1", "1200,1,8,1", "1200,m,8,1", { 1200, Parity::Mark, 8, StopBits::One });
    accepted("space code 0", "1200,0,6,2", "1200,s,6,2", { 1200, Parity::Space, 6, StopBits::Two });
    accepted("mark letter", "1200,M,8,1", "1200,m,8,1", { 1200, Parity::Mark, 8, StopBits::One });
    accepted(
        "upper-case space", "1200,S,8,1", "1200,s,8,1", { 1200, Parity::Space, 8, StopBits::One });
    accepted("space letter", "1200,s,7,2", "1200,s,7,2", { 1200, Parity::Space, 7, StopBits::Two });
    // 1.5 stop bits go with 5 data bits alone; the refused rows try the same with 6, 7 and 8.
    accepted("1.5 stop bits with 5 data bits", "300,o,5,1.5", "300,o,5,1.5",
        { 300, Parity::Odd, 5, StopBits::OneAndHalf });
    accepted("5 data bits, 1 stop bit", "300,n,5,1", "300,n,5,1",
        { 300, Parity::None, 5, StopBits::One });
    accepted("2 stop bits with 6 data bits", "2400,n,6,2", "2400,n,6,2",
        { 2400, Parity::None, 6, StopBits::Two });
    accepted(
        "custom rate", "250000,n,8,1", "250000,n,8,1", { 250000, Parity::None, 8, StopBits::One });
    accepted("smallest rate", "1,n,8,1", "1,n,8,1", { 1, Parity::None, 8, StopBits::One });
    // 2147483647 is the largest 32-bit signed value. The refused rows hold the next number up, and
    // one too long even for 64 bits.
    accepted("largest rate", "2147483647,n,8,1", "2147483647,n,8,1",
        { 2147483647, Parity::None, 8, StopBits::One });
    // Leading zeros are dropped from the rate, while "08" for the data bits is refused.
    accepted(
        "leading zeros", "0009600,n,8,1", "9600,n,8,1", { 9600, Parity::None, 8, StopBits::One });

    refused("empty", "");
    refused("commas only", ",,,");
    refused("rate only", "9600");
    refused("three fields", "9600,n,8");
    refused("five fields", "9600,n,8,1,1");
    refused("trailing comma", "9600,n,8,1,");
    refused("empty rate", ",n,8,1");
    refused("empty parity", "9600,,8,1");
    refused("empty data bits", "9600,n,,1");
    refused("empty stop bits", "9600,n,8,");
    refused("leading blank", " 9600,n,8,1");
    refused("blank after rate", "9600 ,n,8,1");
    refused("trailing blank", "9600,n,8,1 ");
    refused("trailing line end", "9600,n,8,1\n");
    refused("semicolons", "9600;n;8;1");
    refused("zero rate", "0,n,8,1");
    refused("zeros only", "0000,n,8,1");
    refused("negative rate", "-9600,n,8,1");
    refused("plus sign", "+9600,n,8,1");
    refused("rate past 32 bits", "2147483648,n,8,1");
    refused("rate far past 64 bits", "99999999999999999999999,n,8,1");
    refused("fractional rate", "9600.0,n,8,1");
    // 0x2580 is 9600, so the row fails for its notation and not for its value.
    refused("hexadecimal rate", "0x2580,n,8,1");
    refused("rate with letters", "96k,n,8,1");
    // Unicode counts these as digits too, so a check by character class instead of '0' to '9'
    // would let them through.
    refused("full-width digits", "９６００,n,8,1");
    refused("unknown parity", "9600,x,8,1");
    refused("parity code 2", "9600,2,8,1");
    refused("two parity letters", "9600,no,8,1");
    refused("parity word", "9600,none,8,1");
    refused("full-width parity", "9600,ｎ,8,1");
    refused("4 data bits", "9600,n,4,1");
    refused("9 data bits", "9600,n,9,1");
    refused("data bits with zero", "9600,n,08,1");
    refused("0 stop bits", "9600,n,8,0");
    refused("3 stop bits", "9600,n,8,3");
    refused("1.0 stop bits", "9600,n,8,1.0");
    // The decimal comma splits the text into five fields.
    refused("1,5 stop bits", "9600,n,5,1,5");
    refused("1.5 stop bits with 6 data bits", "9600,n,6,1.5");
    refused("1.5 stop bits with 7 data bits", "9600,n,7,1.5");
    refused("1.5 stop bits with 8 data bits", "9600,n,8,1.5");
    // Two stop bits need at least 6 data bits, the counterpart of the 1.5 rule.
    refused("2 stop bits with 5 data bits", "57600,o,5,2");
}

void TestSerialSettings::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QFETCH(SerialSettings, value);

    const std::optional<SerialSettings> parsed = SerialSettings::parse(text);
    // An empty canonical column means that the text must be refused, so this one comparison covers
    // both kinds of row.
    QCOMPARE(parsed.has_value(), !canonical.isEmpty());
    if (!parsed) {
        return;
    }
    QCOMPARE(parsed->baud(), value.baud());
    QCOMPARE(parsed->parity(), value.parity());
    QCOMPARE(parsed->dataBits(), value.dataBits());
    QCOMPARE(parsed->stopBits(), value.stopBits());
    // Compared with the canonical text and not the input: "9600,E,7,1" comes back as "9600,e,7,1".
    QCOMPARE(parsed->text(), canonical);
    // The canonical text reads back as the same settings.
    QVERIFY(SerialSettings::parse(canonical) == parsed);
}

void TestSerialSettings::defaultIsNineSixHundredEightNoneOne()
{
    QCOMPARE(SerialSettings().text(), QStringLiteral("9600,n,8,1"));
}

void TestSerialSettings::portNumber_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("port"); // 0: none

    QTest::newRow("first") << "COM1" << 1;
    QTest::newRow("last") << "COM16" << 16;
    // Case does not matter, and one leading zero passes as long as there are at most two digits:
    // COM01 is port 1, COM001 is none.
    QTest::newRow("lower case") << "com3" << 3;
    QTest::newRow("leading zero") << "COM01" << 1;
    QTest::newRow("zero") << "COM0" << 0;
    QTest::newRow("past the last") << "COM17" << 0;
    QTest::newRow("no number") << "COM" << 0;
    QTest::newRow("three digits") << "COM001" << 0;
    QTest::newRow("trailing letter") << "COM1x" << 0;
    QTest::newRow("leading blank") << " COM1" << 0;
    QTest::newRow("other name") << "TTY1" << 0;
}

void TestSerialSettings::portNumber()
{
    QFETCH(QString, item);
    QFETCH(int, port);
    QCOMPARE(SerialChoices::portNumber(item).value_or(0), port);
    if (port != 0) {
        // Goes from number to item and back. The item text itself is not compared, since "com3" or
        // "COM01" need not come back in the same spelling.
        QCOMPARE(SerialChoices::portNumber(SerialChoices::portItem(port)), port);
    }
}

void TestSerialSettings::customBaud_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate"); // 0: none

    // The accepted range is 50 to 12000000, both ends included, and narrower than what
    // SerialSettings::parse() takes.
    QTest::newRow("lowest") << "50" << 50;
    QTest::newRow("highest") << "12000000" << 12000000;
    QTest::newRow("fast adapter") << "921600" << 921600;
    QTest::newRow("odd rate") << "250000" << 250000;
    QTest::newRow("a list item") << "9600" << 9600;
    QTest::newRow("below the lowest") << "49" << 0;
    QTest::newRow("past the highest") << "12000001" << 0;
    QTest::newRow("nine digits") << "100000000" << 0;
    QTest::newRow("past int") << "99999999999" << 0;
    QTest::newRow("zero") << "0" << 0;
    // Stricter than the parser, which accepts leading zeros in a rate.
    QTest::newRow("leading zero") << "0250000" << 0;
    QTest::newRow("sign") << "+250000" << 0;
    QTest::newRow("negative") << "-250000" << 0;
    QTest::newRow("blank") << " 250000" << 0;
    QTest::newRow("fraction") << "250000.5" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestSerialSettings::customBaud()
{
    QFETCH(QString, text);
    QFETCH(int, rate);
    QCOMPARE(SerialChoices::customBaud(text).value_or(0), rate);
    // isBaudChoice() must agree with customBaud() on each row, also for a rate that is a list
    // item, such as 9600.
    QCOMPARE(SerialChoices::isBaudChoice(text), rate != 0);
    if (rate != 0) {
        // The component takes what the list may show.
        QVERIFY(SerialSettings::parse(text + QStringLiteral(",n,8,1")));
    }
}

// Each parity item goes into a settings text the component takes, and the letter it reports
// back shows that same item again.
void TestSerialSettings::everyParityItemReadsBack()
{
    const QStringList items = SerialChoices::parityItems();
    QCOMPARE(items.size(), 5);
    for (const QString &item : items) {
        // Only the parity field varies; the rest is a combination the parser accepts, so a refusal
        // points to the item's code.
        const std::optional<SerialSettings> settings = SerialSettings::parse(
            QStringLiteral("9600,%1,8,1").arg(SerialChoices::parityCode(item)));
        QVERIFY2(settings, qPrintable(item));
        // Field 1 of the canonical text is the parity letter, for example "m" from "9600,m,8,1",
        // even where the code sent in was a digit.
        const QString letter = settings->text().split(u',').at(1);
        QCOMPARE(SerialChoices::parityItem(letter), item);
        QCOMPARE(SerialChoices::parityItem(letter.toUpper()), item);
    }
    // Unknown input gives an empty string in both directions, not some default item.
    QCOMPARE(SerialChoices::parityCode(u"none of them"), QString());
    QCOMPARE(SerialChoices::parityItem(u"x"), QString());
}

void TestSerialSettings::defaultsAreChoices()
{
    // A default that its own list lacks could not be selected there.
    QVERIFY(SerialChoices::portItems().contains(SerialChoices::defaultPort()));
    QVERIFY(SerialChoices::baudItems().contains(SerialChoices::defaultBaud()));
    QVERIFY(SerialChoices::parityItems().contains(SerialChoices::defaultParity()));
    QVERIFY(SerialChoices::dataBitsItems().contains(SerialChoices::defaultDataBits()));
    QVERIFY(SerialChoices::stopBitsItems().contains(SerialChoices::defaultStopBits()));
    // Ties the length of the list to the highest port number, so changing one without the other
    // fails here.
    QCOMPARE(SerialChoices::portItems().size(), SerialChoices::LastPort);
}

// Runs without an application object, as nothing here needs an event loop or widgets.
QTEST_APPLESS_MAIN(TestSerialSettings)
#include "tst_serialsettings.moc"
