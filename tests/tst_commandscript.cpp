/*
 * Checks how the text of a row is parsed into one of three outcomes: a plain payload, a sequence
 * of steps, or an error with its line. Each outcome has a table and a test that calls
 * CommandScript::parse with the text and the row's hex flag, then checks that the fields of the
 * other outcomes stay empty. For sequences, the steps are first turned into short strings, so a
 * table row can state kind, line, bytes, time and label at once. The last test covers the message
 * put together from line and text.
 */
#include "payload/CommandScript.h"

#include <QTest>

namespace {

using Step = CommandScript::Step;

// A step as a row of the tables: "3: send 41 42", "1: wait 100", "2: expect 4F 4B 500 [expect
// "OK"]".
QString describe(const Step &step)
{
    // toHex gives lower-case digits; upper case makes the result match the tables however the
    // digits were typed.
    const QString bytes = QString::fromLatin1(step.bytes.toHex(' ').toUpper());
    switch (step.kind) {
    case Step::Kind::Send:
        return QStringLiteral("%1: send %2").arg(step.line).arg(bytes);
    case Step::Kind::Wait:
        return QStringLiteral("%1: wait %2").arg(step.line).arg(step.ms);
    case Step::Kind::Expect:
        // The label goes in last because it holds user text: a percent sign followed by a digit in
        // it would be taken as a place marker by a later arg().
        return QStringLiteral("%1: expect %2 %3 [%4]")
            .arg(step.line)
            .arg(bytes)
            .arg(step.ms)
            .arg(step.label);
    }
    // Reached only for a kind outside the three cases; the empty string then fails the comparison
    // with the table.
    return {};
}

} // namespace

class tst_CommandScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void payload_data();
    void payload();
    void sequence_data();
    void sequence();
    void errors_data();
    void errors();
    void errorText();
};

void tst_CommandScript::payload_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("text") << QStringLiteral("hello") << false << QByteArray("hello");
    QTest::newRow("empty text") << QString() << false << QByteArray();
    // CR LF counts as one break, not two: the four breaks here (LF, CR LF, CR, LF) give four CR LF
    // pairs, the one at the end included.
    QTest::newRow("each line break as CR LF")
        << QStringLiteral("a\nb\r\nc\rd\n") << false << QByteArray("a\r\nb\r\nc\r\nd\r\n");
    QTest::newRow("GB18030") << QStringLiteral("中文") << false << QByteArray("\xD6\xD0\xCE\xC4");
    // Escapes are decoded only in steps, so these seven characters go out as seven bytes.
    QTest::newRow("escapes are plain text in a payload")
        << QStringLiteral("a\\r\\x41") << false << QByteArray("a\\r\\x41");
    // The whole first word must match a step's name; beginning with "send" is not enough.
    QTest::newRow("a first word that is no step's")
        << QStringLiteral("sending A") << false << QByteArray("sending A");
    // A comment line does not make a sequence by itself. With no step in the text, the comment is
    // payload and is sent, its line breaks as CR LF.
    QTest::newRow("comments alone are text")
        << QStringLiteral("# x\n\n") << false << QByteArray("# x\r\n\r\n");
    QTest::newRow("hex") << QStringLiteral("55 AA 0d") << true << QByteArray("\x55\xAA\x0D");
    // Tokens may be split by a tab, a line break or several blanks, the prefix may be 0x or 0X,
    // and a single digit is a low nibble: "a" gives 0A.
    QTest::newRow("hex over lines, tabs, 0x and one digit")
        << QStringLiteral("55\t0xAA\n 0X0d  a\n") << true << QByteArray("\x55\xAA\x0D\x0A");
    // Blanks alone in a hex row are a valid, empty payload, unlike the hex step without bytes,
    // which is an error.
    QTest::newRow("hex empty") << QStringLiteral(" \n ") << true << QByteArray();
}

void tst_CommandScript::payload()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QByteArray, payload);

    const CommandScript script = CommandScript::parse(text, hex);
    QVERIFY(script.isValid());
    QVERIFY(!script.sequence);
    // isSequence sees only the text, not the hex flag, and must agree with what parse decided.
    QVERIFY(!CommandScript::isSequence(text));
    QCOMPARE(script.payload, payload);
    QVERIFY(script.steps.isEmpty());
}

void tst_CommandScript::sequence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("send") << QStringLiteral("send AT") << false << QStringList { "1: send 41 54" };
    // Each escape yields one raw byte: \xfF is the byte FF, not an encoded character, and \x00
    // does not end the data, so 41 still follows it.
    QTest::newRow("send escapes") << QStringLiteral("send a\\r\\n\\t\\\\\\x00\\xfF\\x41") << false
                                  << QStringList { "1: send 61 0D 0A 09 5C 00 FF 41" };
    QTest::newRow("send GB18030 beside an escape")
        << QStringLiteral("send 中\\r") << false << QStringList { "1: send D6 D0 0D" };
    // Blanks around the line and after the word are dropped, but the two between a and b are
    // content: 61 20 20 62.
    QTest::newRow("send keeps inner blanks, not the line's ends")
        << QStringLiteral("  send  a  b  ") << false << QStringList { "1: send 61 20 20 62" };
    QTest::newRow("hex step") << QStringLiteral("hex 55 AA\t0x0D") << false
                              << QStringList { "1: send 55 AA 0D" };
    QTest::newRow("wait") << QStringLiteral("wait 100") << false << QStringList { "1: wait 100" };
    // Zero is a valid time, the lower end of the range.
    QTest::newRow("wait 0") << QStringLiteral("wait 0") << false << QStringList { "1: wait 0" };
    // Without "within" the time is 1000 ms.
    QTest::newRow("expect, default within") << QStringLiteral(
        "expect OK") << false << QStringList { "1: expect 4F 4B 1000 [expect \"OK\"]" };
    // The bytes hold the decoded 0D while the label keeps the escape as typed, and the "within"
    // part appears in neither.
    QTest::newRow("expect within") << QStringLiteral("expect OK\\r within 500") << false
                                   << QStringList { "1: expect 4F 4B 0D 500 [expect \"OK\\r\"]" };
    QTest::newRow("expect keeps inner blanks") << QStringLiteral(
        "expect a b within 5") << false << QStringList { "1: expect 61 20 62 5 [expect \"a b\"]" };
    // The label repeats the digits in the case typed and has no quotes, unlike that of expect.
    QTest::newRow("expecthex") << QStringLiteral("expecthex 4f 4B") << false
                               << QStringList { "1: expect 4F 4B 1000 [expecthex 4f 4B]" };
    QTest::newRow("expecthex within") << QStringLiteral("expecthex 4F 4B within 20") << false
                                      << QStringList { "1: expect 4F 4B 20 [expecthex 4F 4B]" };
    QTest::newRow("blanks and comments skipped, lines counted")
        << QStringLiteral("# reset check\n\n  send A\r\n# wait for it\nwait 5\n\nexpect B\n")
        << false << QStringList { "3: send 41", "5: wait 5", "7: expect 42 1000 [expect \"B\"]" };
    // Step words win over the row's hex flag: "A" is sent as the text byte 41, and only the hex
    // step reads digits.
    QTest::newRow("a sequence in a hex row")
        << QStringLiteral("send A\nhex 42") << true << QStringList { "1: send 41", "2: send 42" };
}

void tst_CommandScript::sequence()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QStringList, steps);

    const CommandScript script = CommandScript::parse(text, hex);
    // A valid script has no error object, so its presence is tested before text() is called.
    QVERIFY2(script.isValid(), qPrintable(script.error ? script.error->text() : QString()));
    QVERIFY(script.sequence);
    QVERIFY(CommandScript::isSequence(text));
    QVERIFY(script.payload.isEmpty());
    QStringList described;
    for (const Step &step : script.steps) {
        described << describe(step);
    }
    QCOMPARE(described, steps);
}

void tst_CommandScript::errors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown word") << QStringLiteral("send A\n\nsned B") << false << 3
                                  << QStringLiteral("未知的词 \"sned\"");
    QTest::newRow("wait without a number")
        << QStringLiteral("wait") << false << 1 << QStringLiteral("wait 缺少毫秒数");
    QTest::newRow("wait not a number")
        << QStringLiteral("send A\nwait 1x") << false << 2 << QStringLiteral("\"1x\" 不是毫秒数");
    QTest::newRow("wait negative")
        << QStringLiteral("wait -5") << false << 1 << QStringLiteral("\"-5\" 不是毫秒数");
    // Everything after the word is taken as one number and quoted whole in the message.
    QTest::newRow("wait two numbers")
        << QStringLiteral("wait 5 6") << false << 1 << QStringLiteral("\"5 6\" 不是毫秒数");
    // A day is 24 * 60 * 60 * 1000 = 86400000 ms; this is one more.
    QTest::newRow("wait past a day") << QStringLiteral("wait 86400001") << false << 1
                                     << QStringLiteral("\"86400001\" 不是毫秒数");
    // A closing "within" is read as the keyword even with nothing after it, not as more text to
    // expect.
    QTest::newRow("within without a number")
        << QStringLiteral("expect OK within") << false << 1 << QStringLiteral("within 缺少毫秒数");
    QTest::newRow("within not a number") << QStringLiteral("expect OK within soon") << false << 1
                                         << QStringLiteral("\"soon\" 不是毫秒数");
    QTest::newRow("send without text")
        << QStringLiteral("send") << false << 1 << QStringLiteral("send 缺少内容");
    // Once "within 5" is split off, no text is left to wait for.
    QTest::newRow("expect without text")
        << QStringLiteral("expect within 5") << false << 1 << QStringLiteral("expect 缺少内容");
    QTest::newRow("hex without bytes")
        << QStringLiteral("hex") << false << 1 << QStringLiteral("hex 缺少字节");
    QTest::newRow("hex step, not a byte")
        << QStringLiteral("hex 55 1FF") << false << 1 << QStringLiteral("\"1FF\" 不是一个字节");
    QTest::newRow("hex step, not a digit")
        << QStringLiteral("hex 55 G1") << false << 1 << QStringLiteral("\"G1\" 不是一个字节");
    QTest::newRow("hex step, a lone 0x")
        << QStringLiteral("hex 0x") << false << 1 << QStringLiteral("\"0x\" 不是一个字节");
    // A sign is refused although many number parsers would read "+4" as 4.
    QTest::newRow("expecthex, not a byte") << QStringLiteral("send A\nexpecthex 4F +4 within 5")
                                           << false << 2 << QStringLiteral("\"+4\" 不是一个字节");
    // Errors in a plain hex payload carry a line number too, here that of the second line.
    QTest::newRow("hex payload, not a byte")
        << QStringLiteral("55 AA\n0D GG") << true << 2 << QStringLiteral("\"GG\" 不是一个字节");
    // Three digits are not split into 12 and 3; a token stands for one byte.
    QTest::newRow("hex payload, three digits")
        << QStringLiteral("123") << true << 1 << QStringLiteral("\"123\" 不是一个字节");
    QTest::newRow("unknown escape")
        << QStringLiteral("send a\\q") << false << 1 << QStringLiteral("转义 \"\\q\" 不正确");
    QTest::newRow("short \\x") << QStringLiteral("send \\x4") << false << 1
                               << QStringLiteral("转义 \"\\x4\" 不正确");
    // The message quotes the backslash, the x and the two characters where digits belong, so the 1
    // is left out.
    QTest::newRow("\\x without digits")
        << QStringLiteral("send \\xZZ1") << false << 1 << QStringLiteral("转义 \"\\xZZ\" 不正确");
    QTest::newRow("\\x with a blank")
        << QStringLiteral("send \\x 4") << false << 1 << QStringLiteral("转义 \"\\x 4\" 不正确");
    QTest::newRow("backslash at the end")
        << QStringLiteral("expect a\\") << false << 1 << QStringLiteral("转义 \"\\\" 不正确");
    // Both lines are wrong, and only the one nearer the top is reported.
    QTest::newRow("the first error counts")
        << QStringLiteral("send \\q\nfoo") << false << 1 << QStringLiteral("转义 \"\\q\" 不正确");
}

void tst_CommandScript::errors()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(int, line);
    QFETCH(QString, message);

    const CommandScript script = CommandScript::parse(text, hex);
    QVERIFY(!script.isValid());
    // error may be dereferenced here because the check above returns from the test when the script
    // is valid.
    QCOMPARE(script.error->line, line);
    QCOMPARE(script.error->message, message);
    // A row with an error does nothing at all.
    QVERIFY(script.steps.isEmpty());
    QVERIFY(script.payload.isEmpty());
}

void tst_CommandScript::errorText()
{
    const CommandScript script = CommandScript::parse(u"send A\nwait", false);
    QCOMPARE(script.error->text(), QStringLiteral("第 2 行：wait 缺少毫秒数"));
}

QTEST_GUILESS_MAIN(tst_CommandScript)

#include "tst_commandscript.moc"
