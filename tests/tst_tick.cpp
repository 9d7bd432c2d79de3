/*
 * Checks what one tick of the main window does: it rewrites the clock labels and sends the box of
 * each panel whose automatic sending is on. Each test gets a fresh window from init, whose socket
 * and serial port note the bytes they are asked to send in one shared journal. Every test but
 * oneSharedPeriod raises the tick by hand. The results are judged in three places: the journal
 * shows the order and the attempts, the loopback peer or the pty shows the bytes that arrived, and
 * the transmit counters show what the window counted.
 */
#include "app/Form1.h"
#include "components/Winsock.h"
#include "net/NetworkPanel.h"
#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "serial/SerialPanel.h"
#include "session/NetworkSession.h"
#include "session/SendBoxBytes.h"
#include "session/SerialSession.h"
#include "tests/support/Controls.h"
#include "tests/support/FreePorts.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PanelLinks.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "tests/support/WatchedPort.h"
#include "tests/support/WatchedSocket.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// A period no test waits for, so only the ticks a test raises itself run.
const QString neverOnItsOwn = QStringLiteral("3600000");

// How a change reaches a send box: given by the program, typed or pasted by the user.
enum class Way { Given, Typed, Pasted };

// Adds text at the end of the box the way asked; a line break in it is a line break of the box.
void addToBox(TextArea *box, Way way, const QString &text)
{
    if (way == Way::Given) {
        // setText replaces the whole box, so the old text is put back in front. Its line breaks
        // must already be CR LF, while typing and pasting leave that to the box.
        box->setText(box->Text() + QString(text).replace(u'\n', QStringLiteral("\r\n")));
        return;
    }
    // Typing and pasting insert at the caret, so without this step the text could land in front of
    // what the box holds.
    box->moveCaretToEnd();
    if (way == Way::Pasted) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    type(box, text);
}

} // namespace

// Lets Way travel through addColumn and QFETCH. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Way)

// The window's tick: the clock, then the network panel's automatic send, then the serial one's.
class tst_Tick : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clockRefreshesEveryTick();
    void networkSendsFirstEachItsOwnBox();
    void emptyHexSerialBoxSendsNothing();
    void serialWaitsForTheOpenPort();
    void listeningAloneSendsNothingAndPeerCloseStops();
    void oneSharedPeriod();
    void sendsTheBoxAsItIsNow_data();
    void sendsTheBoxAsItIsNow();
    void largeBoxGoesOutWhole_data();
    void largeBoxGoesOutWhole();

private:
    Form1 &form() const { return m_window->form(); }
    // Emits the timer's own signal, so the window's handlers run without waiting for the period.
    // The tests read the journal straight after this returns.
    void tick() { Q_EMIT form().Timer1->Timer(); }
    void setBox(const char *name, const QString &text)
    {
        if (auto *box = control<TextArea>(form(), name)) {
            box->setText(text);
        }
    }

    // The network panel as a TCP client of a loopback server, connected.
    bool connectNetwork();
    bool openSerial();
    // What reached the far end: at least size bytes once they came, and what followed them
    // within a little while.
    QByteArray received(bool serial, qsizetype size);

    // Declared before the window and therefore destroyed after it, since the watched socket and
    // port are handed a pointer to this list.
    QStringList m_journal;
    std::unique_ptr<SerialWindow> m_window;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<LoopbackPeer> m_peer;
};

void tst_Tick::init()
{
    m_journal.clear();
    m_window = std::make_unique<SerialWindow>(new WatchedSocket(new Winsock, &m_journal));
    QVERIFY(m_window->isValid());
    m_window->port().journal = &m_journal;
    // Both periods are set before a test switches automatic sending on, because that click takes
    // the period from the panel's box, as oneSharedPeriod shows.
    control<QLineEdit>(form(), "TCPTextTimer")->setText(neverOnItsOwn);
    control<QLineEdit>(form(), "COMTextTimer")->setText(neverOnItsOwn);
}

void tst_Tick::cleanup()
{
    // nextPendingConnection gives a socket that is a child of the server, so the peer using it
    // goes before the server does.
    m_peer.reset();
    m_window.reset();
    m_server.reset();
}

// Gives failure back as false for the test to verify, because a QVERIFY in here could leave only
// this helper and not the test.
bool tst_Tick::connectNetwork()
{
    m_server = std::make_unique<QTcpServer>();
    // No port is named, so the system picks a free one, and serverPort tells the panel which it
    // was.
    if (!m_server->listen(QHostAddress::LocalHost)) {
        return false;
    }
    if (!connectPanel(m_window->form(), m_server->serverPort())
        || !QTest::qWaitFor([this] { return m_server->hasPendingConnections(); })) {
        return false;
    }
    m_peer = std::make_unique<LoopbackPeer>(m_server->nextPendingConnection());
    return true;
}

bool tst_Tick::openSerial()
{
    click(form(), "COMOpen");
    return form().MSComm1->PortOpen();
}

QByteArray tst_Tick::received(bool serial, qsizetype size)
{
    if (serial) {
        const QByteArray bytes = m_window->pty().read(size, 10000);
        // Asks for one byte more than expected and gives up after 100 ms. A surplus byte thus
        // lengthens the result and fails the caller's comparison.
        return bytes + m_window->pty().read(1, 100);
    }
    // TCP may deliver one send in several parts, so this waits for the size and not for the first
    // data. If the bytes never come, what did arrive is returned and the comparison fails.
    if (QTest::qWaitFor([&] { return m_peer->received().size() >= size; }, 10000)) {
        QTest::qWait(50);
    }
    const QByteArray bytes = m_peer->received();
    // Emptied so that the next call sees only the bytes of the next tick.
    m_peer->clearReceived();
    return bytes;
}

void tst_Tick::clockRefreshesEveryTick()
{
    for (int round = 0; round < 3; ++round) {
        // The placeholder shows that each of the three ticks writes the labels anew, since a label
        // left alone would still read "-".
        control<QLabel>(form(), "Label3")->setText(QStringLiteral("-"));
        control<QLabel>(form(), "LabelTimer")->setText(QStringLiteral("-"));
        const QString timeBefore = Form1::CurrentTimeText();
        tick();
        const QString time = control<QLabel>(form(), "Label3")->text();
        // The second may turn between reading the time and the tick, so the label may match the
        // time taken before it or the time taken after it.
        QVERIFY2(time == timeBefore || time == Form1::CurrentTimeText(), qPrintable(time));
        QCOMPARE(time.size(), 8);
        QCOMPARE(control<QLabel>(form(), "LabelTimer")->text().size(), 10);
    }
    QVERIFY(m_journal.isEmpty());
}

void tst_Tick::networkSendsFirstEachItsOwnBox()
{
    QVERIFY(connectNetwork());
    QVERIFY(openSerial());
    setBox("TCPSeText", QStringLiteral("net"));
    setBox("COMSeText", QStringLiteral("com"));
    click(form(), "TCPCheckAuto");
    click(form(), "COMCheckAuto");
    // Dropped here so that the journal holds only what the tick itself sends. Both links write to
    // the same list, which is what makes their order visible.
    m_journal.clear();

    tick();
    QCOMPARE(m_journal,
        QStringList({ QStringLiteral("socket 6e 65 74"), QStringLiteral("port 63 6f 6d") }));
    QCOMPARE(m_window->pty().read(3), QByteArray("com"));
    QTRY_COMPARE(m_peer->received(), QByteArray("net"));
    QCOMPARE(form().TCPTxCount(), 3);
    QCOMPARE(form().COMTxCount(), 3);
}

void tst_Tick::emptyHexSerialBoxSendsNothing()
{
    QVERIFY(connectNetwork());
    QVERIFY(openSerial());
    click(form(), "TCPCheckSeHex");
    click(form(), "COMCheckSeHex");
    setBox("TCPSeText", QStringLiteral("41 42"));
    setBox("COMSeText", QString());
    click(form(), "TCPCheckAuto");
    click(form(), "COMCheckAuto");

    tick();
    // The network bytes are awaited first: they prove that the tick did send, so the silence on
    // the pty means an empty box and not a missed tick.
    QTRY_COMPARE(m_peer->received(), QByteArray("AB"));
    QCOMPARE(m_window->pty().read(1, 200), QByteArray());
    QCOMPARE(form().TCPTxCount(), 2);
    QCOMPARE(form().COMTxCount(), 0);
}

void tst_Tick::serialWaitsForTheOpenPort()
{
    setBox("COMSeText", QStringLiteral("x"));
    click(form(), "COMCheckAuto");
    // The box stays ticked while the port is closed, so the tick after opening sends without
    // another click.
    QVERIFY(control<QCheckBox>(form(), "COMCheckAuto")->isChecked());
    tick();
    QVERIFY(m_journal.isEmpty());

    QVERIFY(openSerial());
    tick();
    // The journal was not cleared since the start, so this one entry also shows that the earlier
    // tick never reached the port.
    QCOMPARE(m_journal, QStringList { QStringLiteral("port 78") });
    QCOMPARE(m_window->pty().read(1), QByteArray("x"));
}

void tst_Tick::listeningAloneSendsNothingAndPeerCloseStops()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);

    setBox("TCPSeText", QStringLiteral("srv"));
    control<QLineEdit>(form(), "TCPPort")->setText(QString::number(port));
    click(form(), "TCPCheckServer");
    click(form(), "TCPUDPServer");
    QCOMPARE(control<QLabel>(form(), "TCPStatus")->text(), QStringLiteral("侦听中"));
    click(form(), "TCPCheckAuto");

    // The tick tries, since a listener counts as a link, but nothing is connected: the socket
    // refuses both sends and nothing is counted.
    m_journal.clear();
    tick();
    tick();
    // Two entries for two ticks: the watched socket notes an attempt even when the send is
    // refused, whereas the counter moves only for bytes that went out.
    QCOMPARE(m_journal.size(), 2);
    QCOMPARE(form().TCPTxCount(), 0);
    QCOMPARE(control<QLabel>(form(), "TCPCountTx")->text(), QStringLiteral("TX：0"));

    m_peer.reset(LoopbackPeer::connectTo(port));
    QTRY_COMPARE(control<QLabel>(form(), "TCPStatus")->text(), QStringLiteral("已侦听"));
    tick();
    QTRY_COMPARE(m_peer->received(), QByteArray("srv"));
    QCOMPARE(form().TCPTxCount(), 3);

    m_peer->socket()->disconnectFromHost();
    QTRY_COMPARE(control<QLabel>(form(), "TCPStatus")->text(), QStringLiteral("未连接"));
    m_journal.clear();
    tick();
    // Once the peer has closed, the tick does not even try, unlike while listening. The total
    // stays at the 3 bytes of "srv".
    QVERIFY(m_journal.isEmpty());
    QCOMPARE(form().TCPTxCount(), 3);
}

// The real timer: the period set last by either box serves the clock and both panels.
void tst_Tick::oneSharedPeriod()
{
    PeriodicTimer *timer = form().Timer1;
    QVERIFY(connectNetwork());
    setBox("TCPSeText", QStringLiteral("n"));
    control<QLineEdit>(form(), "TCPTextTimer")->setText(QStringLiteral("200"));
    click(form(), "TCPCheckAuto");
    QCOMPARE(timer->Interval(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= 3, 3000);

    // This second click switches automatic sending off. The timer must keep running at 200 ms all
    // the same, because the clock depends on it.
    click(form(), "TCPCheckAuto");
    QCOMPARE(timer->Interval(), 200);
    QVERIFY(timer->Enabled());
    control<QLabel>(form(), "Label3")->setText(QStringLiteral("-"));
    QTRY_VERIFY_WITH_TIMEOUT(
        control<QLabel>(form(), "Label3")->text() != QStringLiteral("-"), 1000);

    control<QLineEdit>(form(), "TCPTextTimer")->setText(QStringLiteral("2000"));
    click(form(), "TCPCheckAuto");
    QCOMPARE(timer->Interval(), 2000);
    QVERIFY(openSerial());
    setBox("COMSeText", QStringLiteral("c"));
    control<QLineEdit>(form(), "COMTextTimer")->setText(QStringLiteral("500"));
    click(form(), "COMCheckAuto");
    // The serial click replaces the 2000 ms the network panel had asked for, although that panel
    // is still sending.
    QCOMPARE(timer->Interval(), 500);

    m_peer->clearReceived();
    // At 500 ms two bytes take about a second. The network panel sends on the same ticks and so
    // has its own two bytes soon as well.
    QCOMPARE(m_window->pty().read(2, 3000), QByteArray("cc"));
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= 2, 3000);
}

void tst_Tick::sendsTheBoxAsItIsNow_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<Way>("way");

    QTest::newRow("tcp-given") << false << Way::Given;
    QTest::newRow("tcp-typed") << false << Way::Typed;
    QTest::newRow("tcp-pasted") << false << Way::Pasted;
    QTest::newRow("pty-given") << true << Way::Given;
    QTest::newRow("pty-typed") << true << Way::Typed;
    QTest::newRow("pty-pasted") << true << Way::Pasted;
}

// Automatic sending keeps what it converted from one tick to the next, yet every tick sends the
// box as it is at that tick, however it changed, and counts what went out.
void tst_Tick::sendsTheBoxAsItIsNow()
{
    QFETCH(bool, serial);
    QFETCH(Way, way);

    QVERIFY(serial ? openSerial() : connectNetwork());
    TextArea *box = control<TextArea>(form(), serial ? "COMSeText" : "TCPSeText");
    const LinkCounters &counters
        = serial ? form().serialSession()->counters() : form().networkSession()->counters();
    QLabel *txLabel = control<QLabel>(form(), serial ? "COMCountTx" : "TCPCountTx");
    const char *hexSend = serial ? "COMCheckSeHex" : "TCPCheckSeHex";
    const auto tickSent = [&](const QByteArray &expected) {
        tick();
        return received(serial, expected.size());
    };
    box->setText(QStringLiteral("41"));
    click(form(), serial ? "COMCheckAuto" : "TCPCheckAuto");

    QCOMPARE(tickSent("41"), QByteArray("41"));
    QCOMPARE(counters.tx(), 2);
    // Only the mode changes here, not the text. The bytes kept from the last tick must be dropped
    // even so: "41" goes from two characters to the single byte 0x41, "A".
    click(form(), hexSend);
    QCOMPARE(tickSent("A"), QByteArray("A"));
    QCOMPARE(counters.tx(), 3);
    // The box now reads "41 42 0x43"; pairs with and without the 0x prefix both count as one byte,
    // which gives "ABC".
    addToBox(box, way, QStringLiteral(" 42 0x43"));
    QCOMPARE(tickSent("ABC"), QByteArray("ABC"));
    // Nothing changed since the last tick, so this one covers sending the kept bytes again. The
    // total is 2 + 1 + 3 + 3 = 9.
    QCOMPARE(tickSent("ABC"), QByteArray("ABC"));
    QCOMPARE(counters.tx(), 9);
    click(form(), hexSend);
    // Back in text mode the same box is ten characters, so the total rises from 9 to 19.
    QCOMPARE(tickSent("41 42 0x43"), QByteArray("41 42 0x43"));
    QCOMPARE(counters.tx(), 19);
    addToBox(box, way, QStringLiteral("\u4E2D\n"));
    // The added character takes two bytes, D6 D0, and the line break goes out as CR LF: 10 + 2 + 2
    // = 14 bytes. Two ticks bring the total to 19 + 28 = 47.
    const QByteArray withLine = "41 42 0x43\xD6\xD0\r\n";
    QCOMPARE(tickSent(withLine), withLine);
    QCOMPARE(tickSent(withLine), withLine);
    QCOMPARE(counters.tx(), 19 + 2 * 14);
    QCOMPARE(txLabel->text(), QStringLiteral("TX：47"));
}

void tst_Tick::largeBoxGoesOutWhole_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<Way>("way");

    QTest::newRow("tcp-text-pasted") << false << false << Way::Pasted;
    QTest::newRow("tcp-hex-given") << false << true << Way::Given;
    QTest::newRow("pty-text-given") << true << false << Way::Given;
    QTest::newRow("pty-hex-pasted") << true << true << Way::Pasted;
}

// A box of several pieces goes out whole: at once for the send button; after a change,
// automatic sending passes ticks by while the box is converted, then sends all of it.
void tst_Tick::largeBoxGoesOutWhole()
{
    QFETCH(bool, serial);
    QFETCH(bool, hex);
    QFETCH(Way, way);

    QVERIFY(serial ? openSerial() : connectNetwork());
    TextArea *box = control<TextArea>(form(), serial ? "COMSeText" : "TCPSeText");
    const LinkCounters &counters
        = serial ? form().serialSession()->counters() : form().networkSession()->counters();
    if (hex) {
        click(form(), serial ? "COMCheckSeHex" : "TCPCheckSeHex");
    }
    QString lines;
    for (int line = 0; lines.size() < 3 * SendBoxBytes::PieceSize; ++line) {
        lines += hex ? QStringLiteral("%1 0x%2\t7f\n")
                           .arg(line % 256, 2, 16, QLatin1Char('0'))
                           .arg(line % 251, 2, 16, QLatin1Char('0'))
                     : QStringLiteral("\u7B2C%1\u884C line\n").arg(line);
    }
    // Builds the expected bytes by converting the whole text in one go, with the CR LF line breaks
    // the box uses.
    const auto sent = [hex](QString text) {
        text.replace(u'\n', QStringLiteral("\r\n"));
        return hex ? HexTextToBytes(text) : NarrowCodec::encode(text);
    };
    box->setText(QString());
    addToBox(box, way, lines);

    QByteArray whole = sent(lines);
    click(form(), serial ? "COMSend" : "TCPSend");
    QCOMPARE(received(serial, whole.size()), whole);
    QCOMPARE(counters.tx(), whole.size());

    const QString more = QStringLiteral(" 41");
    addToBox(box, way, more);
    // The change makes the earlier conversion stale, so the expected bytes are built again from
    // the full text.
    whole = sent(lines + more);
    const qint32 before = counters.tx();
    click(form(), serial ? "COMCheckAuto" : "TCPCheckAuto");
    tick();
    // This tick comes while the box is still being converted. It must send nothing, not even the
    // pieces already done.
    QCOMPARE(counters.tx(), before);
    QTRY_VERIFY(
        serial ? form().serialPanel()->SendBoxReady() : form().networkPanel()->SendBoxReady());
    tick();
    // Bytes sent early by the passed-over tick would stand in front here and break the comparison.
    QCOMPARE(received(serial, whole.size()), whole);
    QCOMPARE(counters.tx(), before + whole.size());
}

QTEST_MAIN(tst_Tick)
#include "tst_tick.moc"
