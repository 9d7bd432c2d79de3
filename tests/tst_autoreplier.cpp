// A panel's automatic replies on real links with the test as the far end: a loopback TCP peer
// with the session as client and as server, a UDP peer and a stranger, a pseudo-terminal.

#include "components/Winsock.h"
#include "payload/NarrowCodec.h"
#include "session/AutoReplier.h"
#include "session/LinkSession.h"
#include "session/NetworkSession.h"
#include "tests/support/Files.h"
#include "tests/support/ServeEvents.h"
#include "tests/support/SessionLink.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = SessionLink::Kind;
using Match = ReplyRule::Match;

// An enabled rule with text on both sides. Pattern and reply are written with escapes, so a C++
// literal "OK\\r\\n" holds a backslash and a letter that the rule turns into CR and LF.
ReplyRule rule(Match match, const QString &pattern, const QString &reply, int delayMs = 0)
{
    ReplyRule made;
    made.enabled = true;
    made.match = match;
    made.pattern = pattern;
    made.reply = reply;
    made.delayMs = delayMs;
    return made;
}

// Sets both hex flags. A test that needs hex on one side alone sets that flag itself, as the regex
// in badInput_data() does.
ReplyRule hexRule(Match match, const QString &pattern, const QString &reply)
{
    ReplyRule made = rule(match, pattern, reply);
    made.patternHex = true;
    made.replyHex = true;
    return made;
}

// Takes its own copy, so it can wrap a rule right inside a table of cases.
ReplyRule disabled(ReplyRule made)
{
    made.enabled = false;
    return made;
}

QByteArray gb(const char16_t *text)
{
    return NarrowCodec::encode(QStringView(text));
}

// The start of a row's name, so a failure says which link it happened on. With no default in the
// switch, a compiler can warn about a Kind that has no name here.
const char *linkName(Kind kind)
{
    switch (kind) {
    case Kind::Tcp:
        return "tcp client";
    case Kind::TcpServer:
        return "tcp server";
    case Kind::Udp:
        return "udp";
    case Kind::Pty:
        return "pty";
    }
    return "?";
}

// Writes each piece (a datagram each over UDP) once the session has what came before, so each
// is an arrival of its own, pausing between them.
bool farWrites(SessionLink &link, const QList<QByteArray> &pieces, int pauseMs)
{
    qint64 sent = 0;
    for (const QByteArray &piece : pieces) {
        if (!link.farWrite(piece)) {
            return false;
        }
        sent += piece.size();
        // Each piece gets five seconds of its own. The session reads while events are served here,
        // so a plain sleep would never see the count move.
        const QDeadlineTimer deadline(5000);
        while (link.session().counters().rx() < sent && !deadline.hasExpired()) {
            serveEvents(1);
        }
        // The loop ends either on the count or on the deadline, and this tells the two apart.
        if (link.session().counters().rx() < sent) {
            return false;
        }
        // The pause follows the last piece too, which gives a gap time to end the last message.
        if (pauseMs > 0) {
            serveEvents(pauseMs);
        }
    }
    return true;
}

// Long enough for whatever else could still come.
int settleMs(const AutoReplier &replies)
{
    // Starts from zero, so a table without delays adds nothing. Disabled rules count as well,
    // which can only lengthen the wait.
    int longest = 0;
    for (const ReplyRule &each : replies.rules()) {
        longest = std::max(longest, each.delayMs);
    }
    // The times add up, since a message may first need the gap to end it and its reply then waits
    // out its delay. With a gap of 300 and no delay this gives 450 ms.
    return replies.gapMs() + longest + 150;
}

// Links that carry bytes with no bounds between messages, where a gap or a line ending has to cut
// them. Over UDP a datagram is a message already, so cases about cutting leave it out.
const QList<Kind> streams = { Kind::Tcp, Kind::TcpServer, Kind::Pty };
const QList<Kind> everyLink = { Kind::Tcp, Kind::TcpServer, Kind::Pty, Kind::Udp };

} // namespace

// QTest columns and QFETCH carry their values by meta type. The macro specializes a Qt template,
// so it has to stand outside the unnamed namespace and ahead of the tests that use the types.
Q_DECLARE_METATYPE(SessionLink::Kind)
Q_DECLARE_METATYPE(ReplyRule)

class tst_AutoReplier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest fills a table from the slot ending in _data, then runs the slot of the same name once
    // for each row.
    void answers_data();
    void answers();
    void strangersAreNotAnswered();
    void repliesAreSentLikeAnySend_data();
    void repliesAreSentLikeAnySend();
    void refusedReplyIsCountedNotRetried_data();
    void refusedReplyIsCountedNotRetried();
    void waitingRepliesAreBounded();
    void waitingRepliesAreDropped_data();
    void waitingRepliesAreDropped();
    void editedRulesStartMessagesAfresh();
    void manyLinesAreMatchedInTurns();
    void matchingFarBehindIsDropped();
    void badInput_data();
    void badInput();
    void hitsFollowTheirRule();
};

// Crosses each case with the links it holds for. The regex cases with a plain start guard against
// taking the leading letters as required: "^AB?C" must match "ACx", and in "^AB|XY" the anchor
// binds the first alternative alone, so "xXY" matches and "xAB" does not. They run over UDP, where
// each piece is a message without waiting for a gap.
void tst_AutoReplier::answers_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QList<ReplyRule>>("rules");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("byLine");
    QTest::addColumn<int>("pauseMs");

    // The last three members have defaults, so a case names them only where they matter.
    const struct
    {
        const char *name;
        QList<Kind> links;
        // Row order decides. For "ABC", a rule for "A" above one for "AB" answers "1", and swapped
        // they answer "2". A contains rule answers as bytes come, a message rule once the message
        // is complete: with contains on top the message counts as answered and gives "c", while
        // below the message rule both answer, contains first, giving "ce".
        QList<ReplyRule> rules;
        // A contains match may run across arrivals, even datagrams: "xxPI", "N", "Gyy" hold one
        // PING. A byte belongs to one match at most, so "AAA" then "A" is two matches of "AA", the
        // second one spanning both pieces.
        QList<QByteArray> pieces;
        // The replies joined in the order they are sent, or empty where nothing may answer. A
        // shorter delay overtakes a longer one, so "AB" gives "21" when A waits 150 ms and B none.
        // A real line break typed in a reply goes out as CR LF, whereas an escaped \\n goes out as
        // LF alone.
        QByteArray expected;
        // Silence of this length ends a message on a stream. With 300, "AT" and "AT" sent back to
        // back become "ATAT" and equal nothing; with 30 and a pause of 200 they are two messages
        // and get two replies.
        int gapMs = AutoReplier::DefaultGapMs;
        // Lines end at CR, LF or CR LF, and a CR LF split between two arrivals is still one
        // ending: "A", "T\\r", "\\nAT", "\\n" are two lines. The gap ends nothing in this mode, so
        // "AT" with no line ending stays unanswered.
        bool byLine = false;
        int pauseMs = 0;
    } cases[] = {
        { "contains, split across arrivals", everyLink, { rule(Match::Contains, "PING", "PONG") },
            { "xxPI", "N", "Gyy" }, "PONG" },
        { "contains, several in one arrival", everyLink, { rule(Match::Contains, "PING", "PONG") },
            { "PINGPINGxPINGPIN" }, "PONGPONGPONG" },
        { "contains, at the start and the end", everyLink,
            { rule(Match::Contains, "PING", "PONG") }, { "PINGabcPING" }, "PONGPONG" },
        { "contains, a byte in one match only", everyLink, { rule(Match::Contains, "AA", "x") },
            { "AAA", "A" }, "xx" },
        { "contains, nothing matches", everyLink, { rule(Match::Contains, "PING", "PONG") },
            { "PIN", "xG" }, "" },
        { "equals, one message over the gap's pieces", streams, { rule(Match::Equals, "AT", "OK") },
            { "A", "T" }, "OK", 300 },
        { "equals, the gap cuts two messages", streams, { rule(Match::Equals, "AT", "OK") },
            { "AT", "AT" }, "OKOK", 30, false, 200 },
        { "equals, pieces within the gap are one message", streams,
            { rule(Match::Equals, "AT", "OK") }, { "AT", "AT" }, "", 300 },
        { "equals, each datagram a message", { Kind::Udp }, { rule(Match::Equals, "AT", "OK") },
            { "AT", "AT", "ATAT" }, "OKOK" },
        { "starts with", everyLink, { rule(Match::StartsWith, "AT+", "OK") }, { "AT+RST" }, "OK" },
        { "starts with, not at the start", everyLink, { rule(Match::StartsWith, "AT+", "OK") },
            { "xAT+RST" }, "" },
        { "ends with", everyLink, { rule(Match::EndsWith, "END", "BYE") }, { "dataEND" }, "BYE" },
        { "ends with, not at the end", everyLink, { rule(Match::EndsWith, "END", "BYE") },
            { "ENDx" }, "" },
        { "by line, CR LF", streams, { rule(Match::Equals, "AT", "OK\\r\\n") },
            { "AT\r\nAT\r\nXX\r\n" }, "OK\r\nOK\r\n", 20, true },
        { "by line, a lone CR and LF", streams, { rule(Match::Equals, "AT", "OK") },
            { "AT\rAT\nAT\r\n\r\n" }, "OKOKOK", 20, true },
        { "by line, lines split across arrivals", streams, { rule(Match::Equals, "AT", "OK") },
            { "A", "T\r", "\nAT", "\n" }, "OKOK", 20, true },
        { "by line, the gap cuts nothing", streams, { rule(Match::Equals, "AT", "OK") }, { "AT" },
            "", 20, true, 100 },
        { "regex, captures in the reply", everyLink,
            { rule(Match::Regex, "^ID=(\\d+),(\\w+)$", "ACK \\2 \\1\\r\\n") }, { "ID=42,ok" },
            "ACK ok 42\r\n" },
        { "regex, a plain start with a character left out", { Kind::Udp },
            { rule(Match::Regex, "^AB?C", "1") }, { "ACx", "ABC", "AB" }, "11" },
        { "regex, a plain start with alternatives", { Kind::Udp },
            { rule(Match::Regex, "^AB|XY", "1") }, { "xXY", "ABx", "xAB" }, "11" },
        { "regex, a plain start of GB18030 text", { Kind::Udp },
            { rule(Match::Regex, u"^温度(\\d+)"_qs, "t\\1") }, { gb(u"温度23"), gb(u"x温度1") },
            "t23" },
        { "regex, no match", everyLink, { rule(Match::Regex, "^ID=(\\d+)$", "ACK") }, { "ID=x" },
            "" },
        { "GB18030 text", everyLink, { rule(Match::Equals, u"你好"_qs, u"世界\n"_qs) },
            { gb(u"你好") }, gb(u"世界\r\n") },
        { "GB18030, regex captures", everyLink,
            { rule(Match::Regex, u"^名=(.+)$"_qs, u"你好，\\1"_qs) }, { gb(u"名=张三") },
            gb(u"你好，张三") },
        { "hex pattern and reply", everyLink, { hexRule(Match::Equals, "55 AA", "0D 0A 0x00") },
            { "\x55\xAA" }, QByteArray("\x0D\x0A\x00", 3) },
        { "table order, the first match answers", everyLink,
            { rule(Match::StartsWith, "A", "1"), rule(Match::StartsWith, "AB", "2") }, { "ABC" },
            "1" },
        { "table order, the other way round", everyLink,
            { rule(Match::StartsWith, "AB", "2"), rule(Match::StartsWith, "A", "1") }, { "ABC" },
            "2" },
        { "contains above a message rule answers for the message", everyLink,
            { rule(Match::Contains, "B", "c"), rule(Match::Equals, "ABC", "e") }, { "ABC" }, "c" },
        { "a message rule above contains answers too", everyLink,
            { rule(Match::Equals, "ABC", "e"), rule(Match::Contains, "B", "c") }, { "ABC" }, "ce" },
        { "a disabled rule does not answer", everyLink,
            { disabled(rule(Match::Equals, "AT", "no")), rule(Match::Equals, "AT", "OK") },
            { "AT" }, "OK" },
        { "a rule with an error does not answer", everyLink,
            { rule(Match::Regex, "(AT", "no"), rule(Match::Equals, "AT", "OK") }, { "AT" }, "OK" },
        { "delays, the shorter first", everyLink,
            { rule(Match::Contains, "A", "1", 150), rule(Match::Contains, "B", "2", 0) }, { "AB" },
            "21" },
        { "delays, alike in order", everyLink,
            { rule(Match::Contains, "A", "1", 50), rule(Match::Contains, "B", "2", 50) }, { "AB" },
            "12" },
    };
    // A row's name joins link and case, such as "udp, starts with", and one case can be run alone
    // by that name.
    for (const auto &each : cases) {
        for (const Kind kind : each.links) {
            QTest::addRow("%s, %s", linkName(kind), each.name)
                << kind << each.rules << each.pieces << each.expected << each.gapMs << each.byLine
                << each.pauseMs;
        }
    }
}

void tst_AutoReplier::answers()
{
    QFETCH(Kind, kind);
    QFETCH(QList<ReplyRule>, rules);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, expected);
    QFETCH(int, gapMs);
    QFETCH(bool, byLine);
    QFETCH(int, pauseMs);

    SessionLink link(kind);
    QVERIFY(link.isValid());
    AutoReplier &replies = link.session().replies();
    // Everything is set before replies are turned on, so the first byte already meets the final
    // gap, mode and table.
    replies.setGapMs(gapMs);
    replies.setByLine(byLine);
    replies.setRules(rules);
    replies.setEnabled(true);

    QVERIFY(farWrites(link, pieces, pauseMs));
    // The first call returns as soon as the expected bytes are in. The wait after it is there for
    // a reply too many, and the second call reads the whole again. Where nothing is expected, that
    // wait is the real test.
    QByteArray got = link.farReceived(expected.size());
    serveEvents(settleMs(replies));
    got = link.farReceived();
    QCOMPARE(got, expected);
    // The test itself sends nothing through the session, so TX has to equal the replies exactly.
    QCOMPARE(link.session().counters().tx(), qint32(expected.size()));
}

// The session drops a stranger's datagrams before anything sees them, so no rule answers them.
void tst_AutoReplier::strangersAreNotAnswered()
{
    SessionLink link(Kind::Udp);
    QVERIFY(link.isValid());
    AutoReplier &replies = link.session().replies();
    replies.setRules({ rule(Match::Contains, "PING", "PONG"), rule(Match::Equals, "AT", "OK") });
    replies.setEnabled(true);

    // Both datagrams would match a rule if they got through. The peer's own "AT" follows them and
    // shows that the link works and that replies are on.
    QVERIFY(link.strangerWrite("PING"));
    QVERIFY(link.strangerWrite("AT"));
    QVERIFY(farWrites(link, { "AT" }, 0));
    QCOMPARE(link.farReceived(2), QByteArray("OK"));
    serveEvents(settleMs(replies));
    QCOMPARE(link.farReceived(), QByteArray("OK"));
    // Two bytes are the peer's "AT" alone; the stranger's six are not counted either.
    QCOMPARE(link.session().counters().rx(), 2);
    QCOMPARE(replies.state(0).hits, 0);
    QCOMPARE(replies.state(1).hits, 1);
}

void tst_AutoReplier::repliesAreSentLikeAnySend_data()
{
    QTest::addColumn<Kind>("kind");
    for (const Kind kind : everyLink) {
        QTest::newRow(linkName(kind)) << kind;
    }
}

// Counted in TX, in the .tx file, told as the replies' traffic, and the log says which rule.
void tst_AutoReplier::repliesAreSentLikeAnySend()
{
    QFETCH(Kind, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionLink link(kind);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    AutoReplier &replies = session.replies();
    // The first rule can't match, so the answering one sits at index 1. That tells the zero-based
    // row in signals and state() apart from the number in the log, which counts from one.
    replies.setRules(
        { rule(Match::Equals, "nothing", "never"), rule(Match::Contains, "PING", "PONG!") });
    replies.setEnabled(true);
    QSignalSpy told(&session, &LinkSession::traffic);
    QVERIFY(told.isValid());
    QSignalSpy hits(&replies, &AutoReplier::ruleHit);
    QVERIFY(hits.isValid());
    QVERIFY(session.startRecording(dir.path()));
    // In order: the received bytes, the sent bytes and the log.
    const QStringList files = session.recordingFiles();
    QCOMPARE(files.size(), 3);

    QVERIFY(farWrites(link, { "PING" }, 0));
    QCOMPARE(link.farReceived(5), QByteArray("PONG!"));
    // The far end may have the bytes before the session has counted them, so this waits instead of
    // comparing at once.
    QTRY_COMPARE(session.counters().tx(), 5);
    // The files are read only after the recording has stopped and its writing has finished; read
    // sooner, they could be short.
    session.stopRecording();
    QVERIFY(session.waitForRecordings());

    QCOMPARE(readFile(files.at(0)), QByteArray("PING"));
    QCOMPARE(readFile(files.at(1)), QByteArray("PONG!"));
    const QStringList log = logSummary(files.at(2));
    // indexOf() gives -1 for a line that is missing. Asking for rx at zero or above and each later
    // line beyond the one before it therefore checks presence and order together.
    const qsizetype rx = log.indexOf(QStringLiteral("RX 4"));
    const qsizetype noted = log.indexOf(QStringLiteral("reply by rule 2"));
    const qsizetype tx = log.indexOf(QStringLiteral("TX 5"));
    QVERIFY2(rx >= 0 && noted > rx && tx > noted, qPrintable(log.join(u'|')));

    // The received "PING" comes first and the reply second.
    QCOMPARE(told.size(), 2);
    const Traffic sent = told.at(1).at(0).value<Traffic>();
    QCOMPARE(sent.direction, Traffic::Direction::Sent);
    QCOMPARE(sent.origin, Traffic::Origin::Reply);
    QCOMPARE(sent.bytes, QByteArray("PONG!"));
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.at(0).at(0).toInt(), 1);
    QCOMPARE(replies.state(1).hits, 1);
    QCOMPARE(replies.state(1).refused, 0);
    QCOMPARE(replies.state(0).hits, 0);
}

void tst_AutoReplier::refusedReplyIsCountedNotRetried_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QList<ReplyRule>>("rules");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("accepted");

    // A TCP link refuses a send while more than its bound waits to go: the first reply fills it.
    const QByteArray large(Winsock::MaxWaitingToSend + 1, 'x');
    // Both words come in one arrival, so the second reply is tried while the first still waits to
    // go. The first is one byte over the bound but finds the queue empty and is taken; "late" then
    // finds more than the bound waiting.
    QTest::newRow("tcp, the queue full")
        << Kind::Tcp
        << QList<ReplyRule> { rule(Match::Contains, "PING", QString::fromLatin1(large)),
               rule(Match::Contains, "PONG", "late") }
        << QByteArray("PINGPONG") << large;
    // A datagram larger than UDP carries.
    QTest::newRow("udp, too large for a datagram")
        << Kind::Udp
        << QList<ReplyRule> { rule(Match::Contains, "PING", "ok"),
               rule(Match::Contains, "PONG", QString(Winsock::MaxDatagramSize + 1, u'x')) }
        << QByteArray("PINGPONG") << QByteArray("ok");
}

void tst_AutoReplier::refusedReplyIsCountedNotRetried()
{
    QFETCH(Kind, kind);
    QFETCH(QList<ReplyRule>, rules);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, accepted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionLink link(kind);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    AutoReplier &replies = session.replies();
    replies.setRules(rules);
    replies.setEnabled(true);
    QSignalSpy refused(&replies, &AutoReplier::ruleRefused);
    QVERIFY(refused.isValid());
    QVERIFY(session.startRecording(dir.path()));
    const QStringList files = session.recordingFiles();

    QVERIFY(farWrites(link, { request }, 0));
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toInt(), 1);
    // Waits up to 20 seconds for the large reply to drain.
    QCOMPARE(link.farReceived(accepted.size(), 20000).size(), accepted.size());
    // By now the queue has room again, so a reply kept for another try would get through. The
    // extra 300 ms let it show itself.
    serveEvents(300);
    QCOMPARE(link.farReceived(), accepted);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(replies.state(0).hits, 1);
    // A refused reply counts as refused and not as a hit, and it reaches neither TX, nor the .tx
    // file, nor a TX line of the log.
    QCOMPARE(replies.state(1).hits, 0);
    QCOMPARE(replies.state(1).refused, 1);
    QCOMPARE(session.counters().tx(), qint32(accepted.size()));

    session.stopRecording();
    QVERIFY(session.waitForRecordings());
    QCOMPARE(readFile(files.at(1)), accepted);
    const QStringList log = logSummary(files.at(2));
    QVERIFY2(log.contains(QStringLiteral("reply by rule 2 refused")), qPrintable(log.join(u'|')));
    QCOMPARE(log.filter(QStringLiteral("TX ")).size(), 1);
}

// A flood of matches: past the bound, a match is refused at once.
void tst_AutoReplier::waitingRepliesAreBounded()
{
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    AutoReplier &replies = link.session().replies();
    // A delay of a minute keeps each accepted reply waiting for the whole test, so none leaves to
    // make room.
    replies.setRules({ rule(Match::Contains, "A", "x", 60000) });
    replies.setEnabled(true);
    // Each byte is a match. The first MostWaiting of them wait and the last 100 are refused. Hits
    // stay at zero because a reply counts as a hit when it is sent, not when it is matched.
    const int matches = AutoReplier::MostWaiting + 100;
    QVERIFY(farWrites(link, { QByteArray(matches, 'A') }, 0));
    QCOMPARE(replies.state(0).refused, 100);
    QCOMPARE(replies.state(0).hits, 0);
    // Drops the waiting replies, which would otherwise be due a minute later.
    replies.setEnabled(false);
}

void tst_AutoReplier::waitingRepliesAreDropped_data()
{
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("replies turned off") << false;
    QTest::newRow("the link ended") << true;
}

void tst_AutoReplier::waitingRepliesAreDropped()
{
    QFETCH(bool, hangUp);

    SessionLink link(Kind::TcpServer);
    QVERIFY(link.isValid());
    // status() is needed to see the link end. The cast is not checked at run time and relies on
    // the link being a network one.
    auto &session = static_cast<NetworkSession &>(link.session());
    AutoReplier &replies = session.replies();
    // The delay leaves 200 ms in which to turn replies off or hang up while the reply still waits.
    replies.setRules({ rule(Match::Contains, "PING", "PONG", 200) });
    replies.setEnabled(true);
    QSignalSpy told(&session, &LinkSession::traffic);
    QVERIFY(told.isValid());

    QVERIFY(farWrites(link, { "PING" }, 0));
    if (hangUp) {
        link.hangUp();
        QTRY_COMPARE(session.status(), NetworkStatus::NotConnected);
    } else {
        replies.setEnabled(false);
    }
    // Twice the delay, so a reply that had survived would have been sent by now.
    serveEvents(400);
    QCOMPARE(link.farReceived(), QByteArray());
    // The one event is the received "PING". A dropped reply counts neither as a hit nor as
    // refused.
    QCOMPARE(told.size(), 1);
    QCOMPARE(replies.state(0).hits, 0);
    QCOMPARE(replies.state(0).refused, 0);
}

// A rule that wants messages again starts from the next byte, not from what it left.
void tst_AutoReplier::editedRulesStartMessagesAfresh()
{
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    AutoReplier &replies = link.session().replies();
    // Long enough that "A" is still an unfinished message when the table changes.
    replies.setGapMs(300);
    replies.setRules({ rule(Match::Equals, "AT", "OK") });
    replies.setEnabled(true);
    QVERIFY(farWrites(link, { "A" }, 0));
    // No rule in this table wants messages, so the "A" begun is let go. Had it been kept, the "T"
    // below would complete "AT" and be answered "OK" instead of "t".
    replies.setRules({ rule(Match::Contains, "zz", "x") });
    replies.setRules({ rule(Match::Equals, "AT", "OK"), rule(Match::Equals, "T", "t") });
    QVERIFY(farWrites(link, { "T" }, 0));
    QCOMPARE(link.farReceived(1), QByteArray("t"));
    serveEvents(settleMs(replies));
    QCOMPARE(link.farReceived(), QByteArray("t"));
}

namespace {

// Expressions that take their time and never match, as many as a table might hold.
QList<ReplyRule> slowRules()
{
    // Fifty expressions without an anchor, x0y to x49y, each searched for through the whole line
    // before the next is tried.
    QList<ReplyRule> rules;
    for (int i = 0; i < 50; ++i) {
        rules << rule(Match::Regex, QStringLiteral("x%1y(\\d+)z").arg(i), QStringLiteral("never"));
    }
    // Last in the table, at index 50, so a line it answers has gone past all the slow ones first.
    rules << rule(Match::Regex, QStringLiteral("^AT(\\d+)$"), QStringLiteral("OK\\1\\n"));
    return rules;
}

} // namespace

// Lines that take longer to match than the loop may be held are matched in turns, every one
// and in order.
void tst_AutoReplier::manyLinesAreMatchedInTurns()
{
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    AutoReplier &replies = link.session().replies();
    replies.setByLine(true);
    replies.setRules(slowRules());
    replies.setEnabled(true);
    QByteArray lines;
    QByteArray expected;
    for (int n = 0; n < 20000; ++n) {
        // One line in a hundred asks for an answer, from AT0 to AT19900, which makes 200. The
        // number comes back in the reply, so a lost, doubled or swapped line shows in the
        // comparison.
        if (n % 100 == 0) {
            lines += "AT" + QByteArray::number(n) + "\r\n";
            expected += "OK" + QByteArray::number(n) + "\n";
        } else {
            lines += "noise line " + QByteArray::number(n) + " of some length\r\n";
        }
    }
    QVERIFY(link.farWrite(lines));
    QCOMPARE(link.farReceived(expected.size(), 60000), expected);
    QCOMPARE(replies.state(50).hits, 200);
}

// Far more than can be matched, more than a loop's turn can keep up with: what waits past the
// bound is dropped, the log says so, and matching goes on with what comes next.
void tst_AutoReplier::matchingFarBehindIsDropped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    AutoReplier &replies = session.replies();
    replies.setByLine(true);
    replies.setRules(slowRules());
    replies.setEnabled(true);
    QVERIFY(session.startRecording(dir.path()));
    const QStringList files = session.recordingFiles();
    QByteArray lines;
    // Runs past four times the bound. The text ends in CR LF, so the "AT1" sent after it is a line
    // of its own.
    for (int n = 0; lines.size() < 4 * AutoReplier::MostBehind; ++n) {
        lines += "noise line " + QByteArray::number(n) + " of some length\r\n";
    }
    QVERIFY(farWrites(link, { lines }, 0));
    QVERIFY(farWrites(link, { "AT1\r\n" }, 0));
    // The answer shows that matching took up again at a whole line.
    QCOMPARE(link.farReceived(4, 60000), QByteArray("OK1\n"));

    session.stopRecording();
    QVERIFY(session.waitForRecordings());
    const QStringList log = logSummary(files.at(2)).filter(QStringLiteral("replies fell behind"));
    // How often matching falls behind and how many bytes are dropped depend on the machine's
    // speed, so the test asks for at least one such line and checks its ending, not its number.
    QVERIFY(!log.isEmpty());
    QVERIFY2(log.first().endsWith(QStringLiteral(" bytes not matched")), qPrintable(log.first()));
}

// The texts are compared word for word, so rewording a message in AutoReplier means changing it
// here too.
void tst_AutoReplier::badInput_data()
{
    QTest::addColumn<ReplyRule>("bad");
    QTest::addColumn<QString>("problem");

    ReplyRule regexAsHex = rule(Match::Regex, "55", "x");
    regexAsHex.patternHex = true;
    ReplyRule badHexPattern = hexRule(Match::Equals, "55 5G", "00");
    ReplyRule badHexReply = hexRule(Match::Equals, "55", "1FF");
    // Spaces hold no byte, so this is an empty pattern and not a wrong one.
    ReplyRule emptyHex = hexRule(Match::Equals, "  ", "00");
    QTest::newRow("an empty pattern") << rule(Match::Contains, "", "x") << u"匹配为空"_qs;
    QTest::newRow("a hex pattern of no byte") << emptyHex << u"匹配为空"_qs;
    // The position counts from one: "(AT" has three characters and the parenthesis is missed at
    // its end, the fourth. The rest of the message is taken from Qt, so the test doesn't depend on
    // Qt's wording.
    QTest::newRow("a regex Qt refuses") << rule(Match::Regex, "(AT",
        "x") << u"正则有误（第 4 个字符）："_qs + QRegularExpression(u"(AT"_qs).errorString();
    QTest::newRow("a capture the expression lacks")
        << rule(Match::Regex, "(A)T", "\\1\\2") << u"应答引用了 \\2，正则只有 1 个捕获组"_qs;
    // Captures exist for a regex alone; in other rules \\1 is an escape like any other, and a
    // wrong one.
    QTest::newRow("a capture without an expression")
        << rule(Match::Equals, "AT", "\\1") << u"应答：转义 \"\\1\" 不正确"_qs;
    QTest::newRow("a wrong escape in the pattern")
        << rule(Match::Contains, "A\\q", "x") << u"匹配：转义 \"\\q\" 不正确"_qs;
    QTest::newRow("hex, a pattern byte that is none")
        << badHexPattern << u"匹配：\"5G\" 不是一个字节"_qs;
    QTest::newRow("hex, a reply byte that is none")
        << badHexReply << u"应答：\"1FF\" 不是一个字节"_qs;
    QTest::newRow("a regex in hex") << regexAsHex << u"正则不能是16进制"_qs;
    QTest::newRow("a negative delay")
        << rule(Match::Equals, "AT", "OK", -1) << u"延时须在 0 到 86400000 ms 之间"_qs;
    // One byte over the limit. The text spells the limit out as 1024, so it has to change along
    // with the constant.
    QTest::newRow("contains, too long a pattern")
        << rule(Match::Contains, QString(AutoReplier::LongestContainsPattern + 1, u'x'), "x")
        << u"“包含”的匹配不能超过 1024 字节"_qs;
    // An empty problem means that the rule can answer. Both captures exist here, in whatever order
    // the reply uses them.
    QTest::newRow("a good rule") << rule(Match::Regex, "^(A)(T)$", "\\2\\1") << QString();
}

// A rule that cannot answer says why, in its row's state, and is kept but not enabled, however
// it came in.
void tst_AutoReplier::badInput()
{
    QFETCH(ReplyRule, bad);
    QFETCH(QString, problem);

    QCOMPARE(AutoReplier::problem(bad), problem);
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    AutoReplier &replies = link.session().replies();
    // What the table should hold afterwards: the same rule in each field, with enabled cleared if
    // there is a problem.
    ReplyRule kept = bad;
    kept.enabled = problem.isEmpty();
    const ReplyRule good = rule(Match::Equals, "x", "y");

    // The rule goes in by setRules(), insertRule() and setRule() in turn, since each of them has
    // to check it.
    replies.setRules({ good, bad });
    QCOMPARE(replies.rules().at(1), kept);
    QCOMPARE(replies.state(1).error, problem);
    replies.setRules({ good });
    replies.insertRule(0, bad);
    QCOMPARE(replies.rules().at(0), kept);
    QCOMPARE(replies.state(0).error, problem);
    // Putting a good rule over the bad one clears that row's error. The bad one then goes into row
    // 1, and row 0 must stay without an error.
    replies.setRule(0, good);
    QCOMPARE(replies.state(0).error, QString());
    replies.setRule(1, bad);
    QCOMPARE(replies.rules().at(1), kept);
    QCOMPARE(replies.state(1).error, problem);
    QCOMPARE(replies.state(0).error, QString());
}

// A row keeps its hits as it moves, and a reply waiting names the row its rule has then.
void tst_AutoReplier::hitsFollowTheirRule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    AutoReplier &replies = session.replies();
    // The delay of the second rule leaves time to move its row while its reply waits.
    replies.setRules({ rule(Match::Contains, "A", "1"), rule(Match::Contains, "B", "2", 200) });
    replies.setEnabled(true);
    QVERIFY(session.startRecording(dir.path()));
    const QStringList files = session.recordingFiles();

    QVERIFY(farWrites(link, { "A" }, 0));
    QCOMPARE(link.farReceived(1), QByteArray("1"));
    QVERIFY(farWrites(link, { "B" }, 0));
    // The rule for "B" is now row 0 and the one for "A" row 1, with the hit it already has.
    replies.moveRule(1, 0);
    QCOMPARE(link.farReceived(2), QByteArray("12"));
    // One hit each. Had the counts stayed with the rows, row 0 would now hold both and row 1 none.
    QCOMPARE(replies.state(0).hits, 1);
    QCOMPARE(replies.state(1).hits, 1);
    replies.resetHits();
    QCOMPARE(replies.state(0).hits, 0);
    QCOMPARE(replies.state(1).hits, 0);

    session.stopRecording();
    QVERIFY(session.waitForRecordings());
    const QStringList log = logSummary(files.at(2)).filter(QStringLiteral("reply by rule"));
    // Both say rule 1: the rule for "A" was first when it answered, and the rule for "B" had
    // become first by the time its reply was sent.
    QCOMPARE(log, QStringList({ u"reply by rule 1"_qs, u"reply by rule 1"_qs }));
}

// Sockets and timers need an application object with an event loop, but no display.
QTEST_GUILESS_MAIN(tst_AutoReplier)

#include "tst_autoreplier.moc"
