/*
 * Runs the program's window against a pseudo-terminal and a local TCP server, and checks what time
 * stamps, shown sends and answer times add to the receive boxes, and that recordings hold none of
 * it. A test first ticks the items in a box's menu, then opens the port or connects, exchanges
 * bytes and matches the box's whole text against a pattern. Waiting on the box or on a counter
 * between writes keeps arrivals apart where their order matters. The last test closes one window
 * and restores the choices into a second one from the same settings file.
 */
#include "app/BenchKeeper.h"
#include "app/Form1.h"
#include "components/SerialPortComponent.h"
#include "net/NetworkPanel.h"
#include "payload/ReceiveLog.h"
#include "serial/SerialPanel.h"
#include "session/AutoReplier.h"
#include "session/NetworkSession.h"
#include "session/SerialSession.h"
#include "tests/support/Files.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/PanelView.h"
#include "widgets/TextArea.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <memory>

namespace {

const QString stampsItem = QStringLiteral("显示时间戳(&I)");
const QString sentItem = QStringLiteral("显示发送(&E)");
const QString answerItem = QStringLiteral("显示应答时间(&G)");
// A stamp as the box shows it, its time captured.
const QString stampPattern = QStringLiteral(R"(\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\] )");
// Has no capture groups, so a pattern that includes it can number its own groups from 1.
const QString anyStamp = QStringLiteral(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] )");
constexpr int msPerDay = 24 * 3600 * 1000;

int nowOfDay()
{
    return QTime::currentTime().msecsSinceStartOfDay();
}

// The time of day a stamp shows, from a match of stampPattern at group `first`.
int stampOfDay(const QRegularExpressionMatch &match, int first)
{
    // A stamp of 01:02:03.004 gives 3723004.
    return QTime(match.captured(first).toInt(), match.captured(first + 1).toInt(),
        match.captured(first + 2).toInt(), match.captured(first + 3).toInt())
        .msecsSinceStartOfDay();
}

// Whether a time of day lies between two others, a millisecond either side for the stamp's
// rounding down, across midnight too.
bool between(int from, int time, int to)
{
    // Counts milliseconds from one before `from`, wrapped into a day; the second % is needed
    // because the first keeps a negative sign. With from 86399990, time 5 and to 20, the counts
    // are 16 and 31, so the time lies between. A time of 86399988 counts as 86399999 and does not.
    const auto since = [from](int t) { return ((t - from + 1) % msPerDay + msPerDay) % msPerDay; };
    return since(time) <= since(to) + 1;
}

bool matches(const QString &text, const QString &pattern)
{
    // Anchored at both ends, so a stray line or stamp before or after the expected text fails the
    // match.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

} // namespace

class tst_ReceiveStamps : public QObject
{
    Q_OBJECT

public:
    enum class Send { Box, Automatic, Probe, File };
    Q_ENUM(Send)

private Q_SLOTS:
    void init();
    void cleanup();

    void textLinesCarryTheirArrivalTimes();
    void hexArrivalsStartLinesAfterAGap();
    void sendsStandOnLinesOfTheirOwn_data();
    void sendsStandOnLinesOfTheirOwn();
    void answerTimeOfADelayedPeer_data();
    void answerTimeOfADelayedPeer();
    void answerTimeNeedsStamps();
    void limitCountsTheStamps_data();
    void limitCountsTheStamps();
    void filesAreUnchanged();
    void choicesComeBackAfterARestart_data();
    void choicesComeBackAfterARestart();

private:
    Form1 &form() const { return m_window->form(); }
    PtyPair &pty() const { return m_window->pty(); }
    TextArea *box() const { return form().COMReText; }
    bool openPort();
    bool show(TextArea *box, const QStringList &items);

    // Set only between init() and cleanup(); the accessors above dereference it without a check.
    std::unique_ptr<SerialWindow> m_window;
};

void tst_ReceiveStamps::init()
{
    m_window = std::make_unique<SerialWindow>();
    // A failure here makes Qt Test skip the test function, so no test runs on a window that is not
    // valid.
    QVERIFY(m_window->isValid());
}

void tst_ReceiveStamps::cleanup()
{
    // Without this, the assignment in init() would build the next window while the old one still
    // existed.
    m_window.reset();
}

bool tst_ReceiveStamps::openPort()
{
    click(form().COMOpen);
    // Read straight after the click, with no wait: the port has to be open by the time the click
    // returns.
    return form().MSComm1->PortOpen();
}

// Picks the items in the order given and stops at the first that cannot be picked. A pick toggles,
// so naming an item that is already ticked turns it off, and the answer time has to come after the
// stamps it depends on.
bool tst_ReceiveStamps::show(TextArea *box, const QStringList &items)
{
    for (const QString &item : items) {
        if (!pickFromMenu(box, item)) {
            return false;
        }
    }
    return true;
}

// Each line starts with the time of the arrival that carried its first byte: the time the panel
// read it, between the device's write and the box showing it.
void tst_ReceiveStamps::textLinesCarryTheirArrivalTimes()
{
    QVERIFY(show(box(), { stampsItem }));
    QVERIFY(openPort());
    const QList<QByteArray> arrivals = { "ab", "c\r\nde\r\nf", "\r\n" };
    QList<int> before;
    QList<int> after;
    for (const QByteArray &bytes : arrivals) {
        const qsizetype shown = box()->Text().size();
        before << nowOfDay();
        QVERIFY(pty().write(bytes));
        // Growth alone could be met by part of the write; the arrival's last byte at the end shows
        // that all of it is in the box.
        QTRY_VERIFY(box()->Text().size() > shown && box()->Text().endsWith(bytes.right(1)));
        after << nowOfDay();
        // The next arrival is one of its own.
        QTest::qWait(30);
    }
    // Each stampPattern brings four groups, so the three stamps start at groups 1, 5 and 9. The
    // "\r\n" of the third arrival only ends the line that "f" began and gets no stamp.
    const QRegularExpression lines(QRegularExpression::anchoredPattern(
        stampPattern + "abc\r\n" + stampPattern + "de\r\n" + stampPattern + "f\r\n"));
    const QRegularExpressionMatch match = lines.match(box()->Text());
    QVERIFY2(match.hasMatch(), qPrintable(box()->Text()));
    // "abc" began in the first arrival, "de" and "f" in the second.
    QVERIFY(between(before[0], stampOfDay(match, 1), after[0]));
    QVERIFY(between(before[1], stampOfDay(match, 5), after[1]));
    QVERIFY(between(before[1], stampOfDay(match, 9), after[1]));
    // The counter takes the 2 + 8 + 2 bytes that arrived and nothing for the stamps.
    QCOMPARE(form().COMRxCount(), 12);
}

void tst_ReceiveStamps::hexArrivalsStartLinesAfterAGap()
{
    // Longer than a busy test machine takes between two writes, shorter than the pause.
    constexpr int gapMs = 300;
    // The gap set on the replier is also the pause after which the hex display starts a new line.
    form().serialSession()->replies().setGapMs(gapMs);
    click(form().COMCheckReHex);
    QVERIFY(show(box(), { stampsItem }));
    QVERIFY(openPort());
    QVERIFY(pty().write("AB"));
    // Waiting for the count makes "AB" an arrival of its own, so the line "41 42 43 " is shown to
    // join two arrivals.
    QTRY_COMPARE(form().COMRxCount(), 2);
    QVERIFY(pty().write("C"));
    QTRY_COMPARE(form().COMRxCount(), 3);
    QTest::qWait(gapMs + 100);
    QVERIFY(pty().write("\r\n"));
    QTRY_COMPARE(form().COMRxCount(), 5);
    const QString shown = box()->Text();
    // In hex display the bytes 0D 0A are data and break no line; only the pause does, and the box
    // adds the line break itself.
    QVERIFY2(matches(shown, anyStamp + "41 42 43 \r\n" + anyStamp + "0D 0A "), qPrintable(shown));
}

void tst_ReceiveStamps::sendsStandOnLinesOfTheirOwn_data()
{
    // The second column is a regular expression, hence the escaped dots and pluses. A file is
    // shown by its name and size instead of its bytes, and "+++" gets a line end that never goes
    // over the wire.
    QTest::addColumn<Send>("send");
    QTest::addColumn<QString>("line");

    QTest::newRow("send box") << Send::Box << QStringLiteral("tldp\\.org\r\n");
    QTest::newRow("automatic sending") << Send::Automatic << QStringLiteral("tldp\\.org\r\n");
    QTest::newRow("+++") << Send::Probe << QStringLiteral("\\+\\+\\+\r\n");
    QTest::newRow("a file") << Send::File << QStringLiteral("文件 fw\\.bin，12 字节\r\n");
}

void tst_ReceiveStamps::sendsStandOnLinesOfTheirOwn()
{
    QFETCH(Send, send);
    QFETCH(QString, line);

    QVERIFY(show(box(), { stampsItem, sentItem }));
    QVERIFY(openPort());
    // A line the device began before the send.
    QVERIFY(pty().write("ready"));
    QTRY_VERIFY(box()->Text().endsWith(u"ready"));
    // What the device must read. The test types nothing: this is the send box's text in a new
    // window, with its line end, 10 bytes in all.
    QByteArray wire = "tldp.org\r\n";
    // Declared outside the switch so that the file still exists while its bytes are read from the
    // pty below.
    QTemporaryDir files;
    switch (send) {
    case Send::Box:
        click(form().COMSend);
        break;
    case Send::Automatic: {
        // Stopped by its first send, so one line comes.
        const QMetaObject::Connection once = connect(
            form().serialSession(), &LinkSession::traffic, &form(), [this](const Traffic &t) {
                // The check for a ticked box matters because a click toggles: a click on an
                // unticked box would start the sending again.
                if (t.direction == Traffic::Direction::Sent && form().COMCheckAuto->isChecked()) {
                    form().COMCheckAuto->click();
                }
            });
        // The period is entered before the box is ticked, so the first send already follows it.
        form().COMTextTimer->setText(QStringLiteral("50"));
        click(form().COMCheckAuto);
        QTRY_COMPARE(form().COMTxCount(), 10);
        disconnect(once);
        QVERIFY(!form().COMCheckAuto->isChecked());
        break;
    }
    case Send::Probe:
        wire = "+++";
        click(form().ComTest);
        break;
    case Send::File: {
        wire = "hello file\r\n";
        const QString path = files.filePath(QStringLiteral("fw.bin"));
        QVERIFY(writeFile(path, wire));
        QVERIFY(form().serialPanel()->view().sendFile(path));
        break;
    }
    }
    // Reading the send on the device's side before answering fixes the order: the answer cannot
    // arrive ahead of the request.
    QCOMPARE(pty().read(wire.size()), wire);
    QVERIFY(pty().write("OK\r\n"));
    QTRY_VERIFY(box()->Text().endsWith(u"OK\r\n"));
    const QString shown = box()->Text();
    // "ready" came without a line end; the box closes that line before the send, so the send never
    // continues the device's text.
    QVERIFY2(
        matches(shown, anyStamp + "← ready\r\n" + anyStamp + "→ " + line + anyStamp + "← OK\r\n"),
        qPrintable(shown));
}

// A peer that answers 30 ms after the request reached it: the figure is at least that, and it is
// the time between the send's and the answer's traffic.
void tst_ReceiveStamps::answerTimeOfADelayedPeer_data()
{
    QTest::addColumn<bool>("hexDisplay");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");

    QTest::newRow("text") << false << QStringLiteral("tldp\\.org\r\n") << QStringLiteral("OK\r\n");
    // In hex the request's own 0D 0A breaks no line, so the "\r\n" after it is added by the box;
    // in text the request's own line end serves.
    QTest::newRow("hex") << true << QStringLiteral("74 6C 64 70 2E 6F 72 67 0D 0A \r\n")
                         << QStringLiteral("4F 4B 0D 0A ");
}

void tst_ReceiveStamps::answerTimeOfADelayedPeer()
{
    QFETCH(bool, hexDisplay);
    QFETCH(QString, request);
    QFETCH(QString, answer);

    constexpr int delayMs = 30;
    TextArea *netBox = form().TCPReText;
    if (hexDisplay) {
        click(form().TCPCheckReHex);
    }
    QVERIFY(show(netBox, { stampsItem, sentItem, answerItem }));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QVERIFY(connectPanel(form(), server.serverPort()));
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray asking;
    connect(peer, &QTcpSocket::readyRead, peer, [&] {
        asking += peer->readAll();
        // TCP may deliver the request in pieces, so the delay starts only once its line end is in.
        if (asking.endsWith("\r\n")) {
            // A coarse timer may be off by some percent of its interval, which could bring the
            // answer before the lower bound tested below.
            QTimer::singleShot(delayMs, Qt::PreciseTimer, peer, [&] { peer->write("OK\r\n"); });
        }
    });
    QSignalSpy traffic(form().networkSession(), &LinkSession::traffic);
    QVERIFY(traffic.isValid());
    QElapsedTimer asked;
    // Started before the click and read after the answer is shown, this clock encloses the
    // measured span and gives its upper bound.
    asked.start();
    click(form().TCPSend);
    QTRY_VERIFY(netBox->Text().endsWith(answer));
    const double outside = double(asked.nsecsElapsed()) / 1e6;

    const QRegularExpression lines(QRegularExpression::anchoredPattern(
        anyStamp + "→ " + request + R"(\[\d\d:\d\d:\d\d\.\d\d\d \+(\d+\.\d) ms\] ← )" + answer));
    const QRegularExpressionMatch match = lines.match(netBox->Text());
    QVERIFY2(match.hasMatch(), qPrintable(netBox->Text()));
    const double shownMs = match.captured(1).toDouble();
    // The half millisecond below 30 allows for the timer's millisecond steps and the figure's
    // single decimal.
    QVERIFY2(shownMs >= delayMs - 0.5 && shownMs <= outside, qPrintable(match.captured(1)));
    QCOMPARE(traffic.size(), 2);
    const Traffic sent = traffic.at(0).at(0).value<Traffic>();
    const Traffic received = traffic.at(1).at(0).value<Traffic>();
    QCOMPARE(sent.direction, Traffic::Direction::Sent);
    QCOMPARE(received.direction, Traffic::Direction::Received);
    // Rounding to a tenth of a millisecond shifts the figure by up to 0.05; the extra 0.001
    // absorbs floating-point error.
    QVERIFY(qAbs(double(received.steadyNs - sent.steadyNs) / 1e6 - shownMs) <= 0.051);
}

// The item waits for the stamps: without them there is no time to add to.
void tst_ReceiveStamps::answerTimeNeedsStamps()
{
    // With the stamps off the item cannot be picked; once they are on, the same pick succeeds.
    QVERIFY(!pickFromMenu(box(), answerItem));
    QVERIFY(show(box(), { stampsItem, answerItem }));
    PanelView &view = form().serialPanel()->view();
    QVERIFY(view.showAnswerTime()->isChecked());
    // This second pick turns the stamps off. The answer time is then disabled but keeps its tick,
    // so the choice is still there when the stamps return.
    QVERIFY(show(box(), { stampsItem }));
    QVERIFY(!view.showAnswerTime()->isEnabled());
    QVERIFY(view.showAnswerTime()->isChecked());
    QVERIFY(openPort());
    QVERIFY(show(box(), { sentItem }));
    click(form().COMSend);
    QCOMPARE(pty().read(10), QByteArray("tldp.org\r\n"));
    QVERIFY(pty().write("OK"));
    // The arrows stay without the stamps, and the ticked but disabled answer time adds nothing.
    QTRY_COMPARE(box()->Text(), QStringLiteral("→ tldp.org\r\n← OK"));
}

// Stamps are text of the box: a stamped piece that takes it past its limit starts it afresh.
void tst_ReceiveStamps::limitCountsTheStamps_data()
{
    QTest::addColumn<bool>("hexDisplay");
    QTest::addColumn<QByteArray>("filling");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QString>("box");

    // What a stamp takes: "[hh:mm:ss.zzz] ".
    constexpr qsizetype stampSize = 15;
    // The filling and its stamp end 5 short of the limit. "\r\n", a second stamp and "yyyy" add
    // 21, so the box starts afresh with that piece. Without the stamps the two arrivals would end
    // 14 below the limit and both would stay.
    QTest::newRow("text") << false << QByteArray(TextReceiveLimit - stampSize - 5, 'x')
                          << QByteArray("\r\nyyyy") << QString("\r\n" + anyStamp + "yyyy");
    // Stamp, filling and "yyyy" come to exactly the limit, which still fits. The last arrival
    // continues the line and so brings no stamp.
    QTest::newRow("text up to the limit")
        << false << QByteArray(TextReceiveLimit - stampSize - 4, 'x') << QByteArray("yyyy")
        << QString(anyStamp + QString(TextReceiveLimit - stampSize - 4, u'x') + "yyyy");
    // A byte takes three characters, so after the stamp and the filling at most two are free and
    // one more "55 " passes the limit. It belongs to the same line, so the fresh box starts
    // without a stamp.
    QTest::newRow("hex") << true << QByteArray((HexReceiveLimit - stampSize) / 3, 'U')
                         << QByteArray("U") << QStringLiteral("55 ");
}

void tst_ReceiveStamps::limitCountsTheStamps()
{
    QFETCH(bool, hexDisplay);
    QFETCH(QByteArray, filling);
    QFETCH(QByteArray, last);
    QFETCH(QString, box);

    // However the pty splits the filling, it is one line.
    form().serialSession()->replies().setGapMs(5000);
    if (hexDisplay) {
        click(form().COMCheckReHex);
    }
    // The fetched `box` hides the method of that name, hence this->.
    QVERIFY(show(this->box(), { stampsItem }));
    QVERIFY(openPort());
    QVERIFY(pty().write(filling));
    QTRY_COMPARE(form().COMRxCount(), filling.size());
    QVERIFY(this->box()->Text().size() <= (hexDisplay ? HexReceiveLimit : TextReceiveLimit));
    QVERIFY(pty().write(last));
    QTRY_COMPARE(form().COMRxCount(), filling.size() + last.size());
    QVERIFY2(matches(this->box()->Text(), box), qPrintable(this->box()->Text().right(80)));
}

// The recording holds the bytes as they crossed, none of what the box adds.
void tst_ReceiveStamps::filesAreUnchanged()
{
    QVERIFY(show(box(), { stampsItem, sentItem, answerItem }));
    QVERIFY(openPort());
    QTemporaryDir folder;
    PanelView &view = form().serialPanel()->view();
    QVERIFY(view.startRecording(folder.path()));
    // Taken while the recording runs; the order relied on below is received bytes, sent bytes,
    // log.
    const QStringList files = view.recordingFiles();
    click(form().COMSend);
    QCOMPARE(pty().read(10), QByteArray("tldp.org\r\n"));
    QVERIFY(pty().write("OK\r\n"));
    QTRY_VERIFY(box()->Text().endsWith(u"OK\r\n"));
    view.stopRecording();
    // Stopping does not mean the files are complete, so they are read only after this wait.
    QVERIFY(form().serialSession()->waitForRecordings());

    QCOMPARE(files.size(), 3);
    QCOMPARE(readFile(files.at(0)), QByteArray("OK\r\n"));
    QCOMPARE(readFile(files.at(1)), QByteArray("tldp.org\r\n"));
    const QStringList log
        = QString::fromUtf8(readFile(files.at(2))).split(u'\n', Qt::SkipEmptyParts);
    QStringList traffic;
    for (const QString &line : log) {
        QVERIFY2(matches(line, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6} (RX|TX|--) .*)"),
            qPrintable(line));
        // Lines marked "--" tell of link events, not bytes, and are left out; the others lose
        // their stamp, which leaves text such as "RX 4 @0 4F 4B 0D 0A".
        if (!line.contains(u" -- ")) {
            traffic << line.section(u' ', 1);
        }
    }
    // Both offsets are 0 because each direction counts within its own file.
    QCOMPARE(traffic,
        (QStringList { QStringLiteral("TX 10 @0 74 6C 64 70 2E 6F 72 67 0D 0A"),
            QStringLiteral("RX 4 @0 4F 4B 0D 0A") }));
}

void tst_ReceiveStamps::choicesComeBackAfterARestart_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("group");

    QTest::newRow("network") << false << QStringLiteral("Network");
    QTest::newRow("serial") << true << QStringLiteral("Serial");
}

void tst_ReceiveStamps::choicesComeBackAfterARestart()
{
    QFETCH(bool, serial);
    QFETCH(QString, group);

    const QString settingsFile
        = QDir(m_window->programFolder()).filePath(QStringLiteral("kept.conf"));
    {
        // The block ends the keeper's life after the form has closed, so the settings file is read
        // only when both are done with it.
        BenchKeeper keeper(form(), settingsFile);
        keeper.restore();
        QVERIFY(show(serial ? form().COMReText : form().TCPReText, { stampsItem, answerItem }));
        form().close();
    }
    const QByteArray kept = readFile(settingsFile);
    QVERIFY2(kept.contains("[" + group.toLatin1() + "]"), kept.constData());
    for (const char *line : { "ShowStamps=true\n", "ShowAnswerTime=true\n" }) {
        QVERIFY2(kept.contains(line), kept.constData());
    }
    // A choice left off is not written.
    QVERIFY2(!kept.contains("ShowSent"), kept.constData());

    // Stands for the restarted program. The first window stays alive because the settings file
    // lies in its program folder.
    SerialWindow second;
    QVERIFY(second.isValid());
    BenchKeeper keeper(second.form(), settingsFile);
    keeper.restore();
    PanelView &view
        = serial ? second.form().serialPanel()->view() : second.form().networkPanel()->view();
    // The panel that was not touched must come back without ticks, which shows that the choices
    // are kept for each panel apart.
    PanelView &other
        = serial ? second.form().networkPanel()->view() : second.form().serialPanel()->view();
    QVERIFY(view.showStamps()->isChecked());
    QVERIFY(!view.showSent()->isChecked());
    QVERIFY(view.showAnswerTime()->isChecked());
    // Enabled as well as ticked: restoring has to bring back the stamps' effect on this item, not
    // just the two ticks.
    QVERIFY(view.showAnswerTime()->isEnabled());
    QVERIFY(!other.showStamps()->isChecked());
    QVERIFY(!other.showAnswerTime()->isChecked());
}

QTEST_MAIN(tst_ReceiveStamps)
#include "tst_receivestamps.moc"
