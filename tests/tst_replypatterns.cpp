/*
 * Checks the payload classes that answer incoming bytes: finding patterns in a stream, cutting it
 * into messages, and building reply bytes from text, hex or regular expression captures. The
 * matching and cutting tests feed one stream in pieces of several sizes and expect the same
 * outcome for each, because the matcher and the cutter keep state between calls. Two local helpers
 * drive those loops and turn piecewise results into values that compare directly. The reply tests
 * parse a template first, then ask it for bytes, with or without a regular expression match.
 */
#include "payload/ContainsMatcher.h"
#include "payload/MessageCutter.h"
#include "payload/NarrowCodec.h"
#include "payload/ReplyTemplate.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Each match as "pattern@end", end counted from the stream's start.
QStringList matches(ContainsMatcher &matcher, const QByteArray &stream, qsizetype piece)
{
    // Written as text so that a failed comparison prints readable positions. The piece size must
    // be above zero, or the loop below would not advance on a non-empty stream.
    QStringList told;
    QList<ContainsMatcher::Found> found;
    for (qsizetype start = 0; start < stream.size(); start += piece) {
        // Emptied before each feed, so that a match from an earlier piece is not told again with
        // this piece's start added to it.
        found.clear();
        matcher.feed(
            QByteArrayView(stream).sliced(start, qMin(piece, stream.size() - start)), found);
        for (const ContainsMatcher::Found &one : found) {
            // A match's end counts from the piece just fed, so the piece's start is added. With
            // pieces of three, "OK" in "xxOKyy" ends one byte into the second piece: 3 + 1 gives
            // "0@4".
            told << QStringLiteral("%1@%2").arg(one.pattern).arg(start + one.end);
        }
    }
    return told;
}

// The messages line breaks ended, and what is held after them.
struct Cut
{
    QList<QByteArray> ended;
    // What end() hands over once the whole stream is in. With "AT\nO" by line, "AT" has ended and
    // "O" is the rest.
    QByteArray rest;
};

// Feeds the stream piece by piece and gathers what the cutter gives back. One piece can hold
// several messages, so each is offered again from where the last take stopped until it is used up.
Cut cut(bool byLine, const QByteArray &stream, qsizetype piece)
{
    MessageCutter cutter;
    cutter.setByLine(byLine);
    Cut made;
    QByteArrayView ended;
    for (qsizetype start = 0; start < stream.size(); start += piece) {
        QByteArrayView bytes
            = QByteArrayView(stream).sliced(start, qMin(piece, stream.size() - start));
        while (!bytes.isEmpty()) {
            const qsizetype used = cutter.take(bytes, &ended);
            // A take that uses no bytes would leave the inner loop running forever, so the helper
            // gives up with an empty result.
            if (used <= 0) {
                return {};
            }
            // An empty view means that this take ended no message. A filled one is copied at once,
            // since the same view is handed to the next take.
            if (!ended.isEmpty()) {
                made.ended << ended.toByteArray();
            }
            bytes = bytes.sliced(used);
        }
    }
    made.rest = cutter.end();
    return made;
}

} // namespace

// Qt Test calls each slot ending in _data first, then runs the slot of the same name once for each
// row it added. A row's values must follow the order and types of the columns.
class tst_ReplyPatterns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contains_data();
    void contains();
    void containsStartsAgain();
    void cutting_data();
    void cutting();
    void replyBytes_data();
    void replyBytes();
    void captures_data();
    void captures();
};

void tst_ReplyPatterns::contains_data()
{
    QTest::addColumn<QList<QByteArray>>("patterns");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    // Built in a loop because a QByteArray made from a plain literal ends at the first zero byte,
    // and zero is the first value here.
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += char(byte);
    }
    QTest::newRow("once in the middle")
        << QList<QByteArray> { "OK" } << QByteArray("xxOKyy") << QStringList { "0@4" };
    QTest::newRow("at the start and the end")
        << QList<QByteArray> { "AB" } << QByteArray("ABxxAB") << QStringList { "0@2", "0@6" };
    QTest::newRow("several, back to back") << QList<QByteArray> { "OK" } << QByteArray("OKOKxOK")
                                           << QStringList { "0@2", "0@4", "0@7" };
    // After a match the search starts afresh: the pairs end at 2 and 4, and the fifth "A" has no
    // partner left. An overlapping search would also tell 3 and 5.
    QTest::newRow("a byte in one match only")
        << QList<QByteArray> { "AA" } << QByteArray("AAAAA") << QStringList { "0@2", "0@4" };
    // The match starts at the third "A". A matcher that dropped all its progress on a mismatch,
    // instead of keeping the "AA" just seen, could miss it.
    QTest::newRow("a false start")
        << QList<QByteArray> { "AAB" } << QByteArray("AAAAB") << QStringList { "0@5" };
    // "BC" ends at 3, before "ABCD" could at 4. Its bytes are then spent, so the longer pattern is
    // not told afterwards.
    QTest::newRow("the first to end answers")
        << QList<QByteArray> { "ABCD", "BC" } << QByteArray("ABCD") << QStringList { "1@3" };
    QTest::newRow("ending together, the upper")
        << QList<QByteArray> { "BCD", "CD" } << QByteArray("ABCD") << QStringList { "0@4" };
    QTest::newRow("ending together, the upper, the shorter")
        << QList<QByteArray> { "CD", "BCD" } << QByteArray("ABCD") << QStringList { "0@4" };
    // "SHE" and "HE" both end at 4, and "SHE" stands higher in the list. "HERS" would end at 6 but
    // needs the "HE" already used.
    QTest::newRow("a suffix of another") << QList<QByteArray> { "HERS", "SHE", "HE" }
                                         << QByteArray("USHERS") << QStringList { "1@4" };
    QTest::newRow("the same pattern twice")
        << QList<QByteArray> { "X", "X" } << QByteArray("XX") << QStringList { "0@1", "0@2" };
    // The empty pattern still holds its place in the list, so "X" keeps index 1.
    QTest::newRow("an empty pattern is never found")
        << QList<QByteArray> { "", "X" } << QByteArray("aXb") << QStringList { "1@2" };
    QTest::newRow("no patterns") << QList<QByteArray> {} << QByteArray("anything")
                                 << QStringList {};
    // The single zero byte matches as soon as either run of all values begins, at ends 2 and 258
    // (1 + 256 + 1). That uses up the long pattern's first byte each time, so the long pattern is
    // never told.
    QTest::newRow("every byte value")
        << QList<QByteArray> { everyByte, QByteArray(1, '\0') }
        << QByteArray("\x01") + everyByte + everyByte << QStringList { "1@2", "1@258" };
    // Two bytes a character: the first match ends after four characters at 8, the comma takes 2
    // more, and the second ends at 14.
    QTest::newRow("GB18030 text") << QList<QByteArray> { NarrowCodec::encode(u"应答") }
                                  << NarrowCodec::encode(u"自动应答，应答")
                                  << QStringList { "0@8", "0@14" };
}

void tst_ReplyPatterns::contains()
{
    QFETCH(QList<QByteArray>, patterns);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);

    // Whole, a byte at a time and in threes: a pattern split across arrivals is found alike.
    for (const qsizetype piece :
        { qMax<qsizetype>(1, stream.size()), qsizetype(1), qsizetype(3) }) {
        // A new matcher for each piece size, so that progress left from one pass cannot complete a
        // match in the next.
        ContainsMatcher matcher;
        matcher.setPatterns(patterns);
        QCOMPARE(matches(matcher, stream, piece), expected);
    }
}

void tst_ReplyPatterns::containsStartsAgain()
{
    ContainsMatcher matcher;
    matcher.setPatterns({ "ABC" });
    QList<ContainsMatcher::Found> found;
    matcher.feed("AB", found);
    // Forgets the "AB" held so far but keeps the patterns: the "C" that follows completes nothing,
    // while a whole "ABC" is still found.
    matcher.restart();
    matcher.feed("C", found);
    QVERIFY(found.isEmpty());
    matcher.feed("ABC", found);
    QCOMPARE(found.size(), 1);
}

void tst_ReplyPatterns::cutting_data()
{
    QTest::addColumn<bool>("byLine");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("ended");
    QTest::addColumn<QByteArray>("rest");

    // The longest message that is still kept. The rows below go one byte over it to show that an
    // overlong message is dropped whole, not shortened, and that the next line is cut as usual.
    const QByteArray bound(MessageCutter::Bound, 'x');
    QTest::newRow("LF") << true << QByteArray("AT\nOK\n") << QList<QByteArray> { "AT", "OK" }
                        << QByteArray();
    QTest::newRow("CR LF") << true << QByteArray("AT\r\nOK\r\n") << QList<QByteArray> { "AT", "OK" }
                           << QByteArray();
    QTest::newRow("a lone CR") << true << QByteArray("AT\rOK\r") << QList<QByteArray> { "AT", "OK" }
                               << QByteArray();
    // The CR after the LF ends an empty line of its own, which is not given out as a message.
    QTest::newRow("LF CR is two breaks")
        << true << QByteArray("AT\n\rOK\n") << QList<QByteArray> { "AT", "OK" } << QByteArray();
    QTest::newRow("empty lines are no messages")
        << true << QByteArray("\n\r\n\rAT\n\n") << QList<QByteArray> { "AT" } << QByteArray();
    QTest::newRow("a line not ended yet")
        << true << QByteArray("AT\nO") << QList<QByteArray> { "AT" } << QByteArray("O");
    QTest::newRow("by gap, breaks are bytes")
        << false << QByteArray("AT\r\nOK") << QList<QByteArray> {} << QByteArray("AT\r\nOK");
    QTest::newRow("a line at the bound") << true << bound + "\nOK\n"
                                         << QList<QByteArray> { bound, "OK" } << QByteArray();
    QTest::newRow("a line past the bound is dropped") << true << bound + "y\nOK\n"
                                                      << QList<QByteArray> { "OK" } << QByteArray();
    QTest::newRow("a message at the bound") << false << bound << QList<QByteArray> {} << bound;
    QTest::newRow("a message past the bound is dropped")
        << false << bound + "y" << QList<QByteArray> {} << QByteArray();
}

void tst_ReplyPatterns::cutting()
{
    QFETCH(bool, byLine);
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, ended);
    QFETCH(QByteArray, rest);

    // In single bytes a CR and its LF arrive in separate takes, and must still end one line just
    // once. A piece longer than the stream passes it whole.
    for (const qsizetype piece : { stream.size(), qsizetype(1), qsizetype(4096) }) {
        const Cut made = cut(byLine, stream, piece);
        QCOMPARE(made.ended, ended);
        QCOMPARE(made.rest, rest);
    }
}

void tst_ReplyPatterns::replyBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("captures");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("highest");
    QTest::addColumn<QString>("error");

    // Qt Test stores a bare literal in a row as a QString, so the byte columns need QByteArray
    // spelled out.
    QTest::newRow("plain") << "OK" << false << false << QByteArray("OK") << 0 << QString();
    QTest::newRow("escapes") << "OK\\r\\n\\t\\\\" << false << false << QByteArray("OK\r\n\t\\") << 0
                             << QString();
    QTest::newRow("hex escapes") << "\\x55\\xaa" << false << false << QByteArray("\x55\xAA") << 0
                                 << QString();
    // LF, CR LF and a lone CR each become one CR LF; an existing pair is not doubled.
    QTest::newRow("line breaks as CR LF")
        << "A\nB\r\nC\rD" << false << false << QByteArray("A\r\nB\r\nC\r\nD") << 0 << QString();
    QTest::newRow("GB18030") << QStringLiteral("你好") << false << false
                             << QByteArray("\xC4\xE3\xBA\xC3") << 0 << QString();
    QTest::newRow("a wrong escape")
        << "OK\\q" << false << false << QByteArray() << 0 << QStringLiteral("转义 \"\\q\" 不正确");
    QTest::newRow("a capture without an expression") << "ACK \\1" << false << false << QByteArray()
                                                     << 0 << QStringLiteral("转义 \"\\1\" 不正确");
    // Without a match to fill them, captures add no bytes, so only "ACK" and the two spaces
    // remain. The highest number used is 2, although \1 comes last.
    QTest::newRow("captures") << "ACK \\2 \\1" << false << true << QByteArray("ACK  ") << 2
                              << QString();
    // The doubled backslash is read first as one literal backslash, leaving "1" as plain text, so
    // no capture is counted.
    QTest::newRow("a backslash before a digit")
        << "\\\\1" << false << true << QByteArray("\\1") << 0 << QString();
    QTest::newRow("hex") << "55 AA\r\n0x0D 0a" << true << false << QByteArray("\x55\xAA\x0D\x0A")
                         << 0 << QString();
    QTest::newRow("hex, not a byte")
        << "55 5G" << true << false << QByteArray() << 0 << QStringLiteral("\"5G\" 不是一个字节");
    QTest::newRow("hex, too many digits")
        << "1FF" << true << false << QByteArray() << 0 << QStringLiteral("\"1FF\" 不是一个字节");
    // Blank hex is no error: it gives a template with no bytes.
    QTest::newRow("hex, nothing") << "  " << true << false << QByteArray() << 0 << QString();
}

void tst_ReplyPatterns::replyBytes()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(bool, captures);
    QFETCH(QByteArray, bytes);
    QFETCH(int, highest);
    QFETCH(QString, error);

    QString told;
    const std::optional<ReplyTemplate> made = hex ? ReplyTemplate::fromHex(text, &told)
                                                  : ReplyTemplate::fromText(text, captures, &told);
    QCOMPARE(told, error);
    // A template exists exactly when no error was told, so a refused text must both explain itself
    // and return nothing.
    QCOMPARE(made.has_value(), error.isEmpty());
    if (made) {
        QCOMPARE(made->bytes(), bytes);
        QCOMPARE(made->highestCapture(), highest);
    }
}

void tst_ReplyPatterns::captures_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("two captures") << "ID=(\\d+),(\\w*)"
                                  << "ID=42,ok"
                                  << "ACK \\1 \\2\\r\\n"
                                  << QByteArray("ACK 42 ok\r\n");
    QTest::newRow("one used twice") << "(\\d)"
                                    << "x7"
                                    << "\\1\\1" << QByteArray("77");
    // Only the second alternative matches "b". Group 1 took no part and becomes nothing, leaving
    // its brackets empty.
    QTest::newRow("a capture that took no part") << "(a)|(b)"
                                                 << "b"
                                                 << "[\\1][\\2]" << QByteArray("[][b]");
    QTest::newRow("GB18030 captured")
        << QStringLiteral("名=(.+)") << QStringLiteral("名=张三") << QStringLiteral("你好，\\1")
        << NarrowCodec::encode(u"你好，张三");
}

void tst_ReplyPatterns::captures()
{
    QFETCH(QString, expression);
    QFETCH(QString, message);
    QFETCH(QString, reply);
    QFETCH(QByteArray, bytes);

    const QRegularExpression regex(expression);
    QVERIFY(regex.isValid());
    const QRegularExpressionMatch match = regex.match(message);
    QVERIFY(match.hasMatch());
    QString error;
    const std::optional<ReplyTemplate> made = ReplyTemplate::fromText(reply, true, &error);
    QVERIFY2(made, qPrintable(error));
    // Here the captures are filled from the match, and captured text is encoded like the rest of
    // the reply, as the GB18030 row shows.
    QCOMPARE(made->bytes(match), bytes);
}

// These tests use no widgets, so the main without a GUI application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(tst_ReplyPatterns)

#include "tst_replypatterns.moc"
