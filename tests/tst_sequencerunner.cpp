/*
 * Runs command scripts through SequenceRunner over a live link whose far end the test plays,
 * mostly on both TCP and a pty. A typical case sets its spies, starts a script, reads what reached
 * the far end, answers or stays silent, and then judges the Result from runEnded and the Summary
 * from finished. The spies have to exist before start(), or early signals would be missed. Runs
 * and steps are counted from one in results and messages, while spy entries and answer lists are
 * indexed from zero. Timing checks use lower bounds or wide time limits, so a slow machine does
 * not upset them.
 */
#include "session/LinkSession.h"
#include "session/SequenceRunner.h"
#include "tests/support/Files.h"
#include "tests/support/SessionLink.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Kind = SessionLink::Kind;
using Result = SequenceRunner::Result;
using Summary = SequenceRunner::Summary;

// Nanoseconds in a millisecond. Results carry nanoseconds while scripts are written in
// milliseconds, so 300 ms is compared as 300 * msNs = 300000000.
constexpr qint64 msNs = 1000 * 1000;

// For scripts meant to be valid. Q_ASSERT vanishes in builds without debug checks, where a
// mistyped script would show up as a start() that returns false. Tests that need a faulty script
// or a payload row call parse() themselves.
CommandScript script(const char *text)
{
    const CommandScript parsed = CommandScript::parse(QString::fromUtf8(text), false);
    Q_ASSERT(parsed.isValid());
    return parsed;
}

// The link kinds every case runs on, as rows named after them.
void addKinds(const char *name)
{
    // Fills a single column, so the calling _data() function must have declared the kind and
    // nothing else. Tables with more columns build their rows themselves.
    QTest::addRow("tcp: %s", name) << Kind::Tcp;
    QTest::addRow("pty: %s", name) << Kind::Pty;
}

// The index counts from zero, so entry 0 is run 1. The entry must exist: callers check or wait for
// the size of the spy first.
Result resultAt(const QSignalSpy &spy, qsizetype i)
{
    return spy.at(i).at(0).value<Result>();
}

// The sequence events of a recording's log, without their stamps.
QStringList sequenceEvents(const QString &path)
{
    // Expects a stamp without spaces, then two dashes, then the event. From "STAMP -- sequence x
    // run 1 started" the captured part is "sequence x run 1 started"; lines about other things do
    // not match and are dropped.
    static const QRegularExpression event(QStringLiteral("^\\S+ -- (sequence .*)$"));
    QStringList events;
    for (const QString &line : QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts)) {
        if (const QRegularExpressionMatch match = event.match(line); match.hasMatch()) {
            events << match.captured(1);
        }
    }
    return events;
}

} // namespace

// Lets the kind travel as a test data column. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(SessionLink::Kind)

class tst_SequenceRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answerLate_data();
    void answerLate();
    void sendBoxMeanwhile_data();
    void sendBoxMeanwhile();
    void answerBeforeTheStepDoesNotCount_data();
    void answerBeforeTheStepDoesNotCount();
    void answerInPieces_data();
    void answerInPieces();
    void neverAnswered_data();
    void neverAnswered();
    void stopMidRun_data();
    void stopMidRun();
    void linkClosesMidRun_data();
    void linkClosesMidRun();
    void repeatsAndSummarizes_data();
    void repeatsAndSummarizes();
    void untilStopped();
    void countedRecordedAndLogged_data();
    void countedRecordedAndLogged();
    void payloadRowSendsOnce();
    void rowWithAnErrorDoesNotRun();
    void answersOf();
};

// Qt Test calls this once before the other tests. Registering the types lets the spies store them
// as signal arguments and hand them back through QVariant.
void tst_SequenceRunner::initTestCase()
{
    qRegisterMetaType<Result>();
    qRegisterMetaType<Summary>();
}

void tst_SequenceRunner::answerLate_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("300 ms after the send");
}

// The answer time runs from the send the system took to the arrival that completed the match,
// not from the start of the expect step.
void tst_SequenceRunner::answerLate()
{
    QFETCH(Kind, kind);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QVERIFY(ended.isValid());

    QVERIFY(runner.start(
        QStringLiteral("late"), script("send ping\nwait 100\nexpect pong within 3000")));
    QCOMPARE(link.farReceived(4), QByteArray("ping"));
    // Begins after ping has arrived, so the answer cannot come sooner than 300 ms after the send.
    // About 100 ms of it pass in the wait step and the rest in the expect step.
    QTest::qWait(300);
    QVERIFY(ended.isEmpty());
    QVERIFY(link.farWrite("pong"));
    QTRY_COMPARE(ended.size(), 1);
    const Result result = resultAt(ended, 0);
    QVERIFY2(result.passed, qPrintable(result.text()));
    // One entry for each step of the script. The send and the wait have no answer and hold -1.
    QCOMPARE(result.answerNs.size(), 3);
    QCOMPARE(result.answerNs.at(0), qint64(-1));
    QCOMPARE(result.answerNs.at(1), qint64(-1));
    // Tells the two possible starting points apart: timed from the start of the expect step, the
    // answer would come to roughly 200 ms and fail here.
    QVERIFY(result.answerNs.at(2) >= 300 * msNs);
    QVERIFY(result.totalNs >= result.answerNs.at(2));
    // The time in the middle differs from run to run, so only the two ends of the text are
    // compared.
    QVERIFY(result.text().startsWith(QStringLiteral("通过 ")));
    QVERIFY(result.text().endsWith(QStringLiteral(" ms")));
    QVERIFY(!runner.isRunning());
}

void tst_SequenceRunner::sendBoxMeanwhile_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("the box sends during the expect");
}

// The send box keeps working during a run; the answer is timed from the sequence's own send.
void tst_SequenceRunner::sendBoxMeanwhile()
{
    QFETCH(Kind, kind);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    SequenceRunner runner(session);
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QVERIFY(ended.isValid());

    QVERIFY(runner.start(QStringLiteral("box"), script("send ping\nexpect pong within 5000")));
    QCOMPARE(link.farReceived(4), QByteArray("ping"));
    QTest::qWait(300);
    QVERIFY(session.send("box", Traffic::Origin::SendBox));
    // farReceived() hands back what has arrived since the link was made, not just the latest
    // bytes: 4 of ping and 3 of box.
    QCOMPARE(link.farReceived(7), QByteArray("pingbox"));
    QTest::qWait(300);
    QVERIFY(ended.isEmpty());
    QVERIFY(link.farWrite("pong"));
    QTRY_COMPARE(ended.size(), 1);
    const Result result = resultAt(ended, 0);
    QVERIFY2(result.passed, qPrintable(result.text()));
    // Two waits of 300 ms lie between ping and pong. Had the send from the box restarted the
    // clock, the time would be near 300 ms.
    QVERIFY(result.answerNs.at(1) >= 600 * msNs);
    QTRY_COMPARE(session.counters().tx(), 7);
}

void tst_SequenceRunner::answerBeforeTheStepDoesNotCount_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("the answer comes during the wait");
}

// The far end answers during the wait of 400 ms, before the expect step opens. That step looks at
// what arrives after its own start, so it runs out its 300 ms and fails although pong did come.
void tst_SequenceRunner::answerBeforeTheStepDoesNotCount()
{
    QFETCH(Kind, kind);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QSignalSpy steps(&runner, &SequenceRunner::stepStarted);
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QVERIFY(steps.isValid());
    QVERIFY(ended.isValid());

    QVERIFY(runner.start(
        QStringLiteral("early"), script("send ping\nwait 400\nexpect pong within 300")));
    QCOMPARE(link.farReceived(4), QByteArray("ping"));
    QVERIFY(link.farWrite("pong"));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
    const Result result = resultAt(ended, 0);
    QVERIFY(!result.passed);
    QCOMPARE(result.step, 3);
    QCOMPARE(result.text(), QStringLiteral("失败：第 3 步 expect \"pong\" 300 ms 内未收到"));
    // The step that fails has been announced too. The arguments of stepStarted are the run and
    // then the step, hence at(1) below.
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.at(2).at(1).toInt(), 3);
}

void tst_SequenceRunner::answerInPieces_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QList<QByteArray>>("pieces");

    // The last two rows are the hard ones for a matcher. "pon" and "pong" make "ponpong", where
    // the second p breaks a match of three bytes and must at once begin a new one. In the long
    // arrival the match starts with the last of 100000 bytes, so the tail of one arrival has to be
    // kept for the next.
    const struct
    {
        const char *name;
        QList<QByteArray> pieces;
    } rows[] = {
        { "whole", { "pong" } },
        { "split in two", { "po", "ng" } },
        { "a byte at a time", { "p", "o", "n", "g" } },
        { "amid noise", { "xx p", "on", "g yy" } },
        { "after a near miss", { "pon", "pong" } },
        { "after a long arrival", { QByteArray(100000, 'p'), "ong" } },
    };
    for (const auto &row : rows) {
        QTest::addRow("tcp: %s", row.name) << Kind::Tcp << row.pieces;
        QTest::addRow("pty: %s", row.name) << Kind::Pty << row.pieces;
    }
}

void tst_SequenceRunner::answerInPieces()
{
    QFETCH(Kind, kind);
    QFETCH(QList<QByteArray>, pieces);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QVERIFY(ended.isValid());

    QVERIFY(runner.start(QStringLiteral("pieces"), script("send ping\nexpect pong within 5000")));
    QCOMPARE(link.farReceived(4), QByteArray("ping"));
    for (const QByteArray &piece : pieces) {
        // Checked ahead of each piece: the run must still be open until the piece that completes
        // the match has been written.
        QVERIFY(ended.isEmpty());
        QVERIFY(link.farWrite(piece));
        // Apart, so that each comes as an arrival of its own.
        QTest::qWait(30);
    }
    QTRY_COMPARE(ended.size(), 1);
    QVERIFY2(resultAt(ended, 0).passed, qPrintable(resultAt(ended, 0).text()));
}

void tst_SequenceRunner::neverAnswered_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("expect times out");
}

void tst_SequenceRunner::neverAnswered()
{
    QFETCH(Kind, kind);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(ended.isValid());
    QVERIFY(finished.isValid());

    // Asks for two runs. A timeout ends its own run but not the sequence, so the second run still
    // starts and fails in the same way. The last step is there to show that it is not reached.
    QVERIFY(runner.start(
        QStringLiteral("never"), script("send ping\nexpecthex 4F 4B within 200\nsend after"), 2));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(ended.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Result result = resultAt(ended, i);
        QCOMPARE(result.run, i + 1);
        QCOMPARE(result.text(), QStringLiteral("失败：第 2 步 expecthex 4F 4B 200 ms 内未收到"));
    }
    // A failed run goes no further.
    QCOMPARE(link.farReceived(8), QByteArray("pingping"));
    const Summary summary = finished.at(0).at(0).value<Summary>();
    QCOMPARE(summary.runs, 2);
    QCOMPARE(summary.passed, 0);
    QCOMPARE(summary.failed, 2);
    // An expect step has its entry in the summary even when no run was answered; its count is then
    // 0.
    QCOMPARE(summary.answers.size(), 1);
    QCOMPARE(summary.answers.at(0).step, 2);
    QCOMPARE(summary.answers.at(0).count, 0);
}

void tst_SequenceRunner::stopMidRun_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("stopAt");

    for (const Kind kind : { Kind::Tcp, Kind::Pty }) {
        const char *name = kind == Kind::Tcp ? "tcp" : "pty";
        QTest::addRow("%s: in a wait", name)
            << kind << QByteArray("send a\nwait 5000\nsend b") << 2;
        QTest::addRow("%s: in an expect", name)
            << kind << QByteArray("send a\nexpect z within 5000\nsend b") << 2;
    }
}

// Stops the runner inside a step that would last 5 seconds, once in a wait and once in an expect,
// and then uses the same runner again.
void tst_SequenceRunner::stopMidRun()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, text);
    QFETCH(int, stopAt);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(ended.isValid());
    QVERIFY(finished.isValid());
    // The stop comes 100 ms after the step is announced, when the runner is well inside it, and
    // not from within the signal. With the runner as its context, the timer does not fire once the
    // runner is gone.
    connect(&runner, &SequenceRunner::stepStarted, this, [&runner, stopAt](int, int step) {
        if (step == stopAt) {
            QTimer::singleShot(100, &runner, [&runner] { runner.stop(); });
        }
    });

    // A count of 0 repeats until stopped, so the end seen here comes from stop() and not from
    // running out of runs.
    QVERIFY(runner.start(QStringLiteral("stop"), script(text.constData()), 0));
    // The limit of 2 seconds lies below the 5 seconds of the step: a runner that first sat out its
    // step would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 2000);
    QVERIFY(!runner.isRunning());
    QCOMPARE(ended.size(), 1);
    const Result result = resultAt(ended, 0);
    QVERIFY(result.stopped);
    QVERIFY(!result.passed);
    QCOMPARE(result.step, stopAt);
    // The step is written out in the text, which holds because both kinds of row stop at step 2.
    QCOMPARE(result.text(), QStringLiteral("已停止：第 2 步"));
    // A run cut short is neither passed nor failed.
    const Summary summary = finished.at(0).at(0).value<Summary>();
    QCOMPARE(summary.runs, 0);
    // Nothing more goes after the stop, and the link stays up.
    QTest::qWait(200);
    QCOMPARE(link.farReceived(1), QByteArray("a"));
    QVERIFY(link.session().canSend());
    // The runner can start again after a stop. The connection that stops it is still in place, but
    // this script has a single step and does not reach stopAt.
    QVERIFY(runner.start(QStringLiteral("again"), script("send c")));
    QCOMPARE(link.farReceived(2), QByteArray("ac"));
}

void tst_SequenceRunner::linkClosesMidRun_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("the far end goes away");
}

void tst_SequenceRunner::linkClosesMidRun()
{
    QFETCH(Kind, kind);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(ended.isValid());
    QVERIFY(finished.isValid());

    QVERIFY(runner.start(QStringLiteral("lost"), script("send a\nexpect z within 20000"), 5));
    // Waits for the byte so that the link goes down after the first step has sent.
    QCOMPARE(link.farReceived(1), QByteArray("a"));
    link.hangUp();
    // Shorter than the 20 seconds of the expect step, so the run has to end because of the lost
    // link and not by its own timeout.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // The runs left are not tried on a link that is gone.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(resultAt(ended, 0).text(), QStringLiteral("失败：第 2 步 链路已断开"));
    const Summary summary = finished.at(0).at(0).value<Summary>();
    // Counts the runs that took place, 1, and not the 5 asked for.
    QCOMPARE(summary.runs, 1);
    QCOMPARE(summary.failed, 1);
    QVERIFY(!runner.isRunning());
}

void tst_SequenceRunner::repeatsAndSummarizes_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("five runs against an echo");
}

// The far end sends back what it gets, so both expect steps are met in each run. Byte 63 in hex is
// the letter c, which makes every run send abc.
void tst_SequenceRunner::repeatsAndSummarizes()
{
    QFETCH(Kind, kind);
    SessionLink link(kind);
    QVERIFY(link.isValid());
    link.setEcho(true);
    SequenceRunner runner(link.session());
    QSignalSpy steps(&runner, &SequenceRunner::stepStarted);
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(steps.isValid());
    QVERIFY(ended.isValid());
    QVERIFY(finished.isValid());

    QVERIFY(runner.start(
        QStringLiteral("echo"), script("send ab\nexpect ab\nwait 1\nhex 63\nexpecthex 63"), 5));
    // start() returns while the run is still going; the steps are carried on by the event loop
    // that the waiting macros keep turning.
    QVERIFY(runner.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(ended.size(), 5);
    QCOMPARE(steps.size(), 5 * 5);
    for (int run = 0; run < 5; ++run) {
        QVERIFY2(resultAt(ended, run).passed, qPrintable(resultAt(ended, run).text()));
        QCOMPARE(resultAt(ended, run).run, run + 1);
        for (int step = 0; step < 5; ++step) {
            // The spy holds one flat list, five entries to a run. With run = 2 and step = 4 the
            // index is 14, which must report run 3, step 5.
            const QList<QVariant> started = steps.at(run * 5 + step);
            QCOMPARE(started.at(0).toInt(), run + 1);
            QCOMPARE(started.at(1).toInt(), step + 1);
        }
    }
    const Summary summary = finished.at(0).at(0).value<Summary>();
    QCOMPARE(summary.runs, 5);
    QCOMPARE(summary.passed, 5);
    QCOMPARE(summary.failed, 0);
    // One entry for each expect step, in script order: steps 2 and 5. The send and wait steps have
    // none.
    QCOMPARE(summary.answers.size(), 2);
    QCOMPARE(summary.answers.at(0).step, 2);
    QCOMPARE(summary.answers.at(0).label, QStringLiteral("expect \"ab\""));
    QCOMPARE(summary.answers.at(1).step, 5);
    for (const SequenceRunner::Answers &answers : summary.answers) {
        QCOMPARE(answers.count, 5);
        QVERIFY(answers.fastestNs > 0);
        QVERIFY(answers.fastestNs <= answers.medianNs);
        QVERIFY(answers.medianNs <= answers.slowestNs);
    }
    QVERIFY(summary.text().startsWith(
        QStringLiteral("运行 5 次，通过 5，失败 0；第 2 步 expect \"ab\"：最快 ")));
    // Five runs of 3 bytes. The order also shows that a run does not begin before the one ahead of
    // it has sent everything.
    QCOMPARE(link.farReceived(15), QByteArray("abcabcabcabcabc"));
}

void tst_SequenceRunner::untilStopped()
{
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    link.setEcho(true);
    SequenceRunner runner(link.session());
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(ended.isValid());
    QVERIFY(finished.isValid());
    // Stopped as the third run ends: between two runs.
    connect(&runner, &SequenceRunner::runEnded, this, [&runner](const Result &result) {
        // Calls stop() from inside the signal of the runner. The third run has ended by then, so
        // it stays passed and is counted, unlike a run that is cut short in a step.
        if (result.run == 3) {
            runner.stop();
        }
    });

    QVERIFY(runner.start(QStringLiteral("forever"), script("send x\nexpect x"), 0));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(ended.size(), 3);
    const Summary summary = finished.at(0).at(0).value<Summary>();
    QCOMPARE(summary.runs, 3);
    QCOMPARE(summary.passed, 3);
    // Leaves time for a fourth run to show itself, which would add another x at the far end.
    QTest::qWait(100);
    QCOMPARE(link.farReceived(3), QByteArray("xxx"));
}

void tst_SequenceRunner::countedRecordedAndLogged_data()
{
    QTest::addColumn<Kind>("kind");
    addKinds("two runs, the second fails");
}

// The row's sends are counted and recorded as the send box's are, and the log tells each run.
void tst_SequenceRunner::countedRecordedAndLogged()
{
    QFETCH(Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionLink link(kind);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    // Begun before the runner starts, so that the first send and the first sequence event are on
    // record.
    QVERIFY(session.startRecording(dir.path()));
    const QStringList files = session.recordingFiles();
    // Three files to a recording. The checks below use index 1, which holds the bytes sent, and
    // index 2, the log.
    QCOMPARE(files.size(), 3);
    SequenceRunner runner(session);
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QSignalSpy traffic(&session, &LinkSession::traffic);
    QVERIFY(ended.isValid());
    QVERIFY(finished.isValid());
    QVERIFY(traffic.isValid());
    // The first run is answered, the second is not.
    connect(&runner, &SequenceRunner::stepStarted, this, [&link](int run, int step) {
        // Answers when the expect step is announced, as an answer that comes before the step does
        // not count. The second run gets nothing and times out at step 3.
        if (run == 1 && step == 3) {
            link.farWrite("OK\r\n");
        }
    });

    QVERIFY(runner.start(QStringLiteral("复位检查"),
        script("send AT+RST\\r\\n\nhex 00 FF\nexpect OK within 300"), 2));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QCOMPARE(ended.size(), 2);
    QVERIFY(resultAt(ended, 0).passed);
    QVERIFY(!resultAt(ended, 1).passed);

    // The length is given because the text begins with a zero byte, where a plain C string would
    // end. One run sends 8 + 2 = 10 bytes, and the failed run sends them too since it fails after
    // both sends, which makes 20 in total.
    const QByteArray once = QByteArray("AT+RST\r\n") + QByteArray("\x00\xFF", 2);
    const QByteArray got = link.farReceived(2 * once.size());
    QCOMPARE(got, once + once);
    QCOMPARE(session.counters().tx(), qint32(got.size()));
    // What the runner sends is marked as coming from a step and what arrives as coming from the
    // peer; both are counted.
    for (const QList<QVariant> &call : traffic) {
        const Traffic crossing = call.at(0).value<Traffic>();
        QCOMPARE(crossing.origin,
            crossing.direction == Traffic::Direction::Sent ? Traffic::Origin::Step
                                                           : Traffic::Origin::Peer);
        QVERIFY(crossing.counted());
    }
    // The files are read after the recording has been stopped and waited for, so that they hold
    // everything.
    session.stopRecording();
    QVERIFY(session.waitForRecordings());
    // Equal to what the far end received: the OK that came back is not in this file.
    QCOMPARE(readFile(files.at(1)), got);

    const QStringList events = sequenceEvents(files.at(2));
    // Three events for the run that passes (started, matched, passed), two for the one that fails
    // (started, failed) and one for the totals.
    QCOMPARE(events.size(), 6);
    QCOMPARE(events.at(0), QStringLiteral("sequence 复位检查 run 1 started"));
    // The time differs from run to run, so a pattern checks its form: three decimals for a match,
    // one decimal for a whole run below.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^sequence 复位检查 step 3 matched after \\d+\\.\\d{3} ms$"))
                 .match(events.at(1))
                 .hasMatch(),
        qPrintable(events.at(1)));
    QVERIFY2(QRegularExpression(QStringLiteral("^sequence 复位检查 run 1 passed in \\d+\\.\\d ms$"))
                 .match(events.at(2))
                 .hasMatch(),
        qPrintable(events.at(2)));
    QCOMPARE(events.at(3), QStringLiteral("sequence 复位检查 run 2 started"));
    QCOMPARE(events.at(4),
        QStringLiteral("sequence 复位检查 run 2 failed at step 3: expect \"OK\" 300 ms 内未收到"));
    QCOMPARE(events.at(5), QStringLiteral("sequence 复位检查 2 runs, 1 passed, 1 failed"));
}

// A row without commands is a payload: its lines are joined by CR LF and go out as one text, which
// counts as a run that passes once sent.
void tst_SequenceRunner::payloadRowSendsOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionLink link(Kind::Pty);
    QVERIFY(link.isValid());
    LinkSession &session = link.session();
    QVERIFY(session.startRecording(dir.path()));
    const QStringList files = session.recordingFiles();
    SequenceRunner runner(session);
    QSignalSpy ended(&runner, &SequenceRunner::runEnded);
    QSignalSpy traffic(&session, &LinkSession::traffic);
    QVERIFY(ended.isValid());
    QVERIFY(traffic.isValid());

    QVERIFY(runner.start(QStringLiteral("row"), CommandScript::parse(u"A\nB", false), 2));
    QTRY_COMPARE(ended.size(), 2);
    QVERIFY(resultAt(ended, 0).passed);
    // "A\nB" becomes A, CR, LF, B, which is 4 bytes, and two runs make 8. No line end is added
    // after the last line.
    QCOMPARE(link.farReceived(8), QByteArray("A\r\nBA\r\nB"));
    QTRY_COMPARE(session.counters().tx(), 8);
    // Marked as sent from the list, where the sends of a script are marked as steps.
    QCOMPARE(traffic.at(0).at(0).value<Traffic>().origin, Traffic::Origin::List);
    session.stopRecording();
    QVERIFY(session.waitForRecordings());
    QCOMPARE(readFile(files.at(1)), QByteArray("A\r\nBA\r\nB"));
    // Its sends are in the log as any send is; a payload row has no run to tell of.
    QCOMPARE(sequenceEvents(files.at(2)), QStringList());
}

// Takes one row with a wait that has no number and one hex payload with letters that are not hex
// digits. The whole row is judged before anything is sent, so the good first step of the first one
// does not go out either.
void tst_SequenceRunner::rowWithAnErrorDoesNotRun()
{
    SessionLink link(Kind::Tcp);
    QVERIFY(link.isValid());
    SequenceRunner runner(link.session());
    QVERIFY(!runner.start(QStringLiteral("bad"), CommandScript::parse(u"send a\nwait x", false)));
    QVERIFY(!runner.start(QStringLiteral("bad"), CommandScript::parse(u"55 GG", true)));
    QVERIFY(!runner.isRunning());
    // Gives a send that should not happen the time to arrive, as the empty result below would
    // otherwise prove little.
    QTest::qWait(50);
    QCOMPARE(link.farReceived(), QByteArray());
    QCOMPARE(link.session().counters().tx(), 0);
}

// The input need not be sorted: 5, 1, 3 has 3 as its median. An empty list gives a count of 0, and
// its times are not looked at.
void tst_SequenceRunner::answersOf()
{
    const SequenceRunner::Answers none = SequenceRunner::answersOf({});
    QCOMPARE(none.count, 0);
    const SequenceRunner::Answers odd = SequenceRunner::answersOf({ 5, 1, 3 });
    QCOMPARE(odd.count, 3);
    QCOMPARE(odd.fastestNs, 1);
    QCOMPARE(odd.medianNs, 3);
    QCOMPARE(odd.slowestNs, 5);
    const SequenceRunner::Answers even = SequenceRunner::answersOf({ 4, 1, 3, 2 });
    // With an even count the median is the lower of the two middle values: 1, 2, 3, 4 gives 2 and
    // not 2.5.
    QCOMPARE(even.medianNs, 2);
}

// Sets up a QCoreApplication without a GUI, which is enough for the timers and the signals the
// tests wait on.
QTEST_GUILESS_MAIN(tst_SequenceRunner)

#include "tst_sequencerunner.moc"
