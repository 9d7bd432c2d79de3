/*
 * Drives the network panel of a real window by clicks and typed text, with loopback sockets as the
 * other side, and checks button states, status label, byte counters and receive box. A new window,
 * three signal spies and a test server are made for each data row, so counts start at zero. Part
 * of the panel's work is done within the click and part when events are served, which is why some
 * checks compare at once and others wait. runStep() is shared: the enabled-state table is built
 * from its steps, and other tests use it to reach a connected panel.
 */
#include "app/Form1.h"
#include "components/SocketComponent.h"
#include "components/Winsock.h"
#include "net/NetworkPanel.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "tests/support/Controls.h"
#include "tests/support/DatagramBurst.h"
#include "tests/support/FreePorts.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ReceivedBox.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/UserActions.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

using State = SocketComponent::State;

const QHostAddress loopback(QHostAddress::LocalHost);
// A second local address, so that a datagram can come from a sender other than 127.0.0.1.
const QHostAddress otherLoopback(QStringLiteral("127.0.0.2"));
const QString loopbackText = QStringLiteral("127.0.0.1");
// The send box holds this text after load, so tests that click Send without typing expect these
// ten bytes: eight characters, CR and LF.
const QByteArray sample = QByteArrayLiteral("tldp.org\r\n");
const QColor red(255, 0, 0);
// Name look-ups may need the resolver's own time-outs before they fail.
constexpr int lookupTimeoutMs = 60000;
constexpr int floodTimeoutMs = 60000;

// Everything the connection handlers switch, read off the window.
struct PanelState
{
    // The flags carry the names of their controls, and true means enabled. A field added here also
    // has to be read in panelState() and, if a step changes it, set in enabledStates().
    bool TCPIP = false;
    bool TCPConnect = false;
    bool TCPClose = false;
    bool TCPSend = false;
    bool TCPUDPServer = false;
    bool TCPCheckServer = false;
    bool TCPCheckUDP = false;
    bool TCPTextTimer = false;
    QString status;
    QColor colour;
    // Whether the colour equalled the label's own ButtonText colour when it was read, so the check
    // does not depend on the system's palette.
    bool showsButtonText = false;

    // Compares the fields one by one, so equal snapshots around a click show that it changed none
    // of them.
    bool operator==(const PanelState &) const = default;
};

// Builds the text QCOMPARE prints on a mismatch. The returned buffer belongs to the caller, as
// with QTest::toString().
char *describe(const PanelState &s)
{
    const auto onOff = [](bool on) { return on ? "on" : "off"; };
    return QTest::toString(QStringLiteral("ip %1 connect %2 close %3 send %4 listen %5 server %6 "
                                          "udp %7 period %8 status %9 %10")
                               .arg(onOff(s.TCPIP), onOff(s.TCPConnect), onOff(s.TCPClose),
                                   onOff(s.TCPSend), onOff(s.TCPUDPServer), onOff(s.TCPCheckServer),
                                   onOff(s.TCPCheckUDP), onOff(s.TCPTextTimer), s.status)
                               .arg(s.colour.name()));
}

} // namespace

namespace QTest {
// QCOMPARE finds this specialization by its type. It has to stand before the first comparison of
// two PanelState values, or the general template would be instantiated instead.
template<> char *toString(const PanelState &state)
{
    return describe(state);
}
} // namespace QTest

// One object runs all the tests, so init() and cleanup() renew the members around each data row to
// keep one row from reaching the next. The enums are public because the Steps alias names one of
// them from outside the class.
class tst_NetworkPanel : public QObject
{
    Q_OBJECT

public:
    // The steps the enabled-state table is walked with.
    enum Step {
        TickUdp,
        UntickUdp,
        TickServer,
        UntickServer,
        ClickConnect,
        AwaitConnect,
        ClickListen,
        CallListenNeitherTicked,
        PeerConnects,
        ClickClose,
        PeerCloses,
        TickAuto,
        UntickAuto,
    };
    Q_ENUM(Step)
    enum Mode { Client, Server, Udp };
    Q_ENUM(Mode)
    // The status label's colour after a step: as before it, red, or the button-text colour.
    enum class Colour { Unchanged, Red, ButtonText };
    Q_ENUM(Colour)
    // The port typed: the text given, one nothing listens on, or one held by another socket.
    enum class Port { Typed, Refusing, TcpInUse, UdpInUse };
    Q_ENUM(Port)

private Q_SLOTS:
    void init();
    void cleanup();

    void enabledStates_data();
    void enabledStates();
    void tcpClient();
    void refusedConnectionCanBeTriedAgain();
    void connectAgainWhilePendingStartsAnew();
    void tcpServer();
    void listenRefusedWhileServingShowsTheLoss();
    void udpPeer();
    void udpBurstThenSingles_data();
    void udpBurstThenSingles();
    void badInput_data();
    void badInput();
    void portRange_data();
    void portRange();
    void portTextIsRounded_data();
    void portTextIsRounded();
    void sendBox_data();
    void sendBox();
    void sendWithoutLinkCountsNothing();
    void hexDisplay();
    void unfinishedCharacterAtLinkEnd_data();
    void unfinishedCharacterAtLinkEnd();
    void receiveFlood_data();
    void receiveFlood();
    void autoSending_data();
    void autoSending();

private:
    // The reference is reached through m_window, so it must not be kept past cleanup().
    Form1 &form() const { return m_window->form(); }
    QLabel *status() { return control<QLabel>(form(), "TCPStatus"); }
    TextArea *receiveBox() { return control<TextArea>(form(), "TCPReText"); }
    QString txText() { return control<QLabel>(form(), "TCPCountTx")->text(); }
    QString rxText() { return control<QLabel>(form(), "TCPCountRx")->text(); }
    PanelState panelState();
    void type(const char *name, const QString &text);
    void runStep(Step step);
    void connectClient(quint16 port);
    LoopbackPeer *acceptedPeer();
    void listenAsServer(quint16 port);
    LoopbackPeer *serveClient(quint16 port);

    std::unique_ptr<SerialWindow> m_window;
    // The three spies watch the socket of the current window, so their counts cover one data row.
    std::unique_ptr<QSignalSpy> m_connectSpy;
    std::unique_ptr<QSignalSpy> m_requestSpy;
    std::unique_ptr<QSignalSpy> m_closeSpy;
    // Closed until a test calls listen(). The sockets it accepts are its children and go when it
    // is reset.
    std::unique_ptr<QTcpServer> m_server;
    // The test's end of the link the table's steps made, whichever side opened it.
    LoopbackPeer *m_peer = nullptr;
    // 0 means not chosen yet. The first ClickListen picks the port and later steps reuse it, so
    // listening again and PeerConnects meet on the same one.
    quint16 m_listenPort = 0;
};

// QTest calls this before each data row. The window comes first because the spies attach to its
// socket, and a check that fails here keeps the row from running.
void tst_NetworkPanel::init()
{
    m_window = std::make_unique<SerialWindow>();
    QVERIFY(m_window->isValid());
    SocketComponent *socket = form().Winsock1;
    m_connectSpy = std::make_unique<QSignalSpy>(socket, &SocketComponent::ConnectEvent);
    m_requestSpy = std::make_unique<QSignalSpy>(socket, &SocketComponent::ConnectionRequest);
    m_closeSpy = std::make_unique<QSignalSpy>(socket, &SocketComponent::CloseEvent);
    // An invalid spy would count nothing, and a check for zero connect events would then pass for
    // the wrong reason.
    QVERIFY(m_connectSpy->isValid());
    QVERIFY(m_requestSpy->isValid());
    QVERIFY(m_closeSpy->isValid());
    m_server = std::make_unique<QTcpServer>();
    m_peer = nullptr;
    m_listenPort = 0;
}

// The spies go before the window they watch, and the window before the server, so the panel's
// socket is gone before the accepted sockets that the server owns.
void tst_NetworkPanel::cleanup()
{
    m_connectSpy.reset();
    m_requestSpy.reset();
    m_closeSpy.reset();
    m_window.reset();
    m_server.reset();
}

// Reads the controls themselves and not the panel's inner state, so a snapshot is what a user
// would see at that moment.
PanelState tst_NetworkPanel::panelState()
{
    PanelState s;
    s.TCPIP = control<QLineEdit>(form(), "TCPIP")->isEnabled();
    s.TCPConnect = control<QPushButton>(form(), "TCPConnect")->isEnabled();
    s.TCPClose = control<QPushButton>(form(), "TCPClose")->isEnabled();
    s.TCPSend = control<QPushButton>(form(), "TCPSend")->isEnabled();
    s.TCPUDPServer = control<QPushButton>(form(), "TCPUDPServer")->isEnabled();
    s.TCPCheckServer = control<QCheckBox>(form(), "TCPCheckServer")->isEnabled();
    s.TCPCheckUDP = control<QCheckBox>(form(), "TCPCheckUDP")->isEnabled();
    s.TCPTextTimer = control<QLineEdit>(form(), "TCPTextTimer")->isEnabled();
    s.status = status()->text();
    s.colour = status()->palette().color(QPalette::WindowText);
    s.showsButtonText = s.colour == status()->palette().color(QPalette::ButtonText);
    return s;
}

// Clears the field first, since keys add to what is there, then checks that the text arrived
// whole. The global type() needs its :: because this member hides it. A failed check leaves just
// this helper, and the caller goes on.
void tst_NetworkPanel::type(const char *name, const QString &text)
{
    auto *field = control<QLineEdit>(form(), name);
    QVERIFY(field);
    field->clear();
    ::type(field, text);
    QCOMPARE(field->text(), text);
}

// The panel as a client of a server of the test, which takes the connection.
void tst_NetworkPanel::connectClient(quint16 port)
{
    type("TCPIP", loopbackText);
    type("TCPPort", QString::number(port));
    // The click does not wait for the link. Callers wait for the connect event or the status text
    // themselves.
    click(form(), "TCPConnect");
}

// Returns null, with the failure already recorded, when no connection arrives in time. Callers
// therefore check the pointer before they use it.
LoopbackPeer *tst_NetworkPanel::acceptedPeer()
{
    // QTRY_VERIFY returns without a value when it fails, which does not compile in a function that
    // returns a pointer. The lambda gives it a void function to leave, and the test below sees the
    // outcome.
    [&] { QTRY_VERIFY(m_server->hasPendingConnections()); }();
    if (!m_server->hasPendingConnections()) {
        return nullptr;
    }
    return new LoopbackPeer(m_server->nextPendingConnection(), m_server.get());
}

// Serves both listening modes: the box ticked beforehand decides between TCP and UDP, and with
// neither ticked the button is off. In UDP mode the address typed here is where the panel sends.
void tst_NetworkPanel::listenAsServer(quint16 port)
{
    // The address box is off in server mode.
    if (control<QLineEdit>(form(), "TCPIP")->isEnabled()) {
        type("TCPIP", loopbackText);
    }
    type("TCPPort", QString::number(port));
    click(form(), "TCPUDPServer");
}

// A client of the test connects to the listening panel; returns once the panel took it.
LoopbackPeer *tst_NetworkPanel::serveClient(quint16 port)
{
    // The count is taken before connecting because one test may serve several clients; tcpServer()
    // serves three. Waiting for a fixed number would accept an earlier request.
    const qsizetype requests = m_requestSpy->count();
    LoopbackPeer *client = LoopbackPeer::connectTo(port, &form());
    [&] { QTRY_COMPARE(m_requestSpy->count(), requests + 1); }();
    return client;
}

// Performs one step and checks that it took effect. A failed check leaves just this function, so
// enabledStates() asks QTest::currentTestFailed() after each step before it goes on.
void tst_NetworkPanel::runStep(Step step)
{
    switch (step) {
    case TickUdp:
    case UntickUdp:
        // A click toggles the box, so the check below tells a tick from an untick: TickUdp on a
        // box already ticked fails there.
        click(form(), "TCPCheckUDP");
        QCOMPARE(control<QCheckBox>(form(), "TCPCheckUDP")->isChecked(), step == TickUdp);
        break;
    case TickServer:
    case UntickServer:
        click(form(), "TCPCheckServer");
        QCOMPARE(control<QCheckBox>(form(), "TCPCheckServer")->isChecked(), step == TickServer);
        break;
    case TickAuto:
    case UntickAuto:
        click(form(), "TCPCheckAuto");
        QCOMPARE(control<QCheckBox>(form(), "TCPCheckAuto")->isChecked(), step == TickAuto);
        break;
    case ClickConnect:
        // The server starts with the first connect click and takes a port the system picks. A
        // later click finds it listening and uses the same port.
        if (!m_server->isListening()) {
            QVERIFY(m_server->listen(loopback));
        }
        connectClient(m_server->serverPort());
        break;
    case AwaitConnect:
        // The count is absolute, so a test can await one connection by this step; a second event
        // would make it 2. It has to follow ClickConnect, which starts the server that
        // acceptedPeer() asks.
        QTRY_COMPARE(m_connectSpy->count(), 1);
        m_peer = acceptedPeer();
        QVERIFY(m_peer);
        break;
    case ClickListen:
        // The UDP box as it stands at the first listen decides which kind of port is looked for,
        // so the mode has to be ticked before this step.
        if (m_listenPort == 0) {
            m_listenPort = control<QCheckBox>(form(), "TCPCheckUDP")->isChecked() ? freeUdpPort()
                                                                                  : freeTcpPort();
            QVERIFY(m_listenPort != 0);
        }
        listenAsServer(m_listenPort);
        break;
    case CallListenNeitherTicked:
        // No click reaches this branch: the button is off whenever neither box is ticked.
        form().networkPanel()->TCPUDPServer_Click();
        break;
    case PeerConnects:
        // Needs an earlier ClickListen for the port. serveClient() returns once the panel has the
        // request, but the client may learn of the link later, hence the second wait.
        m_peer = serveClient(m_listenPort);
        QTRY_VERIFY(m_peer->isConnected());
        break;
    case ClickClose:
        click(form(), "TCPClose");
        break;
    case PeerCloses: {
        QVERIFY(m_peer);
        // Read before the disconnect, so that a close event from an earlier step cannot satisfy
        // the wait.
        const qsizetype closes = m_closeSpy->count();
        m_peer->socket()->disconnectFromHost();
        QTRY_COMPARE(m_closeSpy->count(), closes + 1);
        break;
    }
    }
}

using Steps = QList<tst_NetworkPanel::Step>;

// A row walks path to reach a starting state and then measures what action changes. In "udp
// ticked" the word list "- off - - on off - -" says that TCPConnect goes off, TCPUDPServer on and
// TCPCheckServer off, while the other five keep their state.
void tst_NetworkPanel::enabledStates_data()
{
    QTest::addColumn<Steps>("path");
    QTest::addColumn<Steps>("action");
    // TCPIP TCPConnect TCPClose TCPSend TCPUDPServer TCPCheckServer TCPCheckUDP TCPTextTimer:
    // on, off, or "-" for as before the action.
    QTest::addColumn<QString>("enabled");
    // Null for as before the action.
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<Colour>("colour");

    const QString notConnected = QStringLiteral("未连接");
    const QString same;
    // The typed parameters let a row pass {} or a braced list of steps, which the stream operator
    // of QTest::newRow() could not turn into Steps.
    const auto row = [](const char *name, Steps path, Steps action, const char *enabled,
                         const QString &text, Colour colour) {
        QTest::newRow(name) << path << action << QString::fromLatin1(enabled) << text << colour;
    };

    row("after load", {}, {}, "on on on off off on on on", notConnected, Colour::ButtonText);
    row("udp ticked", {}, { TickUdp }, "- off - - on off - -", same, Colour::Unchanged);
    row("udp unticked", { TickUdp }, { UntickUdp }, "- on - - off on - -", same, Colour::Unchanged);
    row("server ticked", {}, { TickServer }, "off off off off on - off -", same, Colour::Unchanged);
    // Unticking does not bring back the state after load: Send was off then and comes on here.
    row("server unticked", { TickServer }, { UntickServer }, "on on on on off - on -", same,
        Colour::Unchanged);
    // The click by itself changes nothing shown; the switch comes with the connect event in the
    // next row.
    row("connect click", {}, { ClickConnect }, "- - - - - - - -", same, Colour::Unchanged);
    row("connect event", { ClickConnect }, { AwaitConnect }, "- off on on off off off -",
        QStringLiteral("已连接"), Colour::Red);
    row("listen, server", { TickServer }, { ClickListen }, "- - on - - off - -",
        QStringLiteral("侦听中"), Colour::Unchanged);
    // Starts from a served client, so the unchanged colour is red here, whereas in the row before
    // it is the colour from load.
    row("listen, server, while serving", { TickServer, ClickListen, PeerConnects }, { ClickListen },
        "- - on - - off - -", QStringLiteral("侦听中"), Colour::Unchanged);
    row("listen, udp", { TickUdp }, { ClickListen }, "- - - on off off off -",
        QStringLiteral("UDP已侦听"), Colour::Red);
    row("listen, neither ticked", {}, { CallListenNeitherTicked }, "- - - - - off - -", same,
        Colour::Unchanged);
    row("connection request", { TickServer, ClickListen }, { PeerConnects }, "- - - on - - - -",
        QStringLiteral("已侦听"), Colour::Red);
    // The three close rows differ in what comes back: UDP returns its own tick box, server mode
    // the address box, and client mode the connect button with both tick boxes.
    row("close, udp", { TickUdp, ClickListen }, { ClickClose }, "- - - off on - on -", notConnected,
        Colour::ButtonText);
    row("close, server", { TickServer, ClickListen, PeerConnects }, { ClickClose },
        "on - - off on on - -", notConnected, Colour::ButtonText);
    row("close, client", { ClickConnect, AwaitConnect }, { ClickClose }, "- on - off - on on -",
        notConnected, Colour::ButtonText);
    // With nothing open the expected changes are those of closing a client link.
    row("close, nothing open", {}, { ClickClose }, "- on - off - on on -", notConnected,
        Colour::ButtonText);
    row("peer close, client", { ClickConnect, AwaitConnect }, { PeerCloses },
        "- on - off - on on -", notConnected, Colour::ButtonText);
    row("peer close, server", { TickServer, ClickListen, PeerConnects }, { PeerCloses },
        "on - - off on on - -", notConnected, Colour::ButtonText);
    row("auto ticked", {}, { TickAuto }, "- - off off - - - off", same, Colour::Unchanged);
    row("auto unticked", { TickAuto }, { UntickAuto }, "- - on on - - - on", same,
        Colour::Unchanged);
    // Ticking the server box had turned Close and Send off. Unticking auto turns both on all the
    // same, without regard to what they were before.
    row("auto unticked, server ticked", { TickServer, TickAuto }, { UntickAuto },
        "- - on on - - - on", same, Colour::Unchanged);
}

// Builds the expected snapshot from the one taken between path and action, changed by the row's
// words, and compares it with the panel afterwards. A side effect on a control the row marks "-"
// therefore fails too.
void tst_NetworkPanel::enabledStates()
{
    QFETCH(Steps, path);
    QFETCH(Steps, action);
    QFETCH(QString, enabled);
    QFETCH(QString, statusText);
    QFETCH(Colour, colour);

    for (Step step : std::as_const(path)) {
        runStep(step);
        // Going on after a failed step would compare a state the row does not describe and bury
        // the first message.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    const PanelState before = panelState();
    for (Step step : std::as_const(action)) {
        runStep(step);
        if (QTest::currentTestFailed()) {
            return;
        }
    }

    const QStringList columns = enabled.split(QLatin1Char(' '));
    // expect() indexes up to 7, so a row with a word missing has to stop here.
    QCOMPARE(columns.size(), 8);
    // "-" gives the value from before the action. A word other than "-" and "on" counts as off.
    const auto expect = [&](int column, bool was) {
        return columns[column] == QLatin1String("-") ? was : columns[column] == QLatin1String("on");
    };
    // Starting from a copy carries over the status text and the colour when the row names neither.
    PanelState expected = before;
    expected.TCPIP = expect(0, before.TCPIP);
    expected.TCPConnect = expect(1, before.TCPConnect);
    expected.TCPClose = expect(2, before.TCPClose);
    expected.TCPSend = expect(3, before.TCPSend);
    expected.TCPUDPServer = expect(4, before.TCPUDPServer);
    expected.TCPCheckServer = expect(5, before.TCPCheckServer);
    expected.TCPCheckUDP = expect(6, before.TCPCheckUDP);
    expected.TCPTextTimer = expect(7, before.TCPTextTimer);
    if (!statusText.isNull()) {
        expected.status = statusText;
    }
    const PanelState after = panelState();
    if (colour == Colour::Red) {
        expected.colour = red;
        // Taken from the result itself, which removes this field from the comparison: for red, the
        // colour alone decides.
        expected.showsButtonText = after.showsButtonText;
    } else if (colour == Colour::ButtonText) {
        // The colour is read from the label's palette and not written as a constant, since it
        // depends on the system's style.
        expected.colour = status()->palette().color(QPalette::ButtonText);
        expected.showsButtonText = true;
    }
    QCOMPARE(after, expected);
}

// Follows one client link from connecting to the peer's leaving. Received bytes and counters add
// up over the test, so the later expectations include the earlier sends.
void tst_NetworkPanel::tcpClient()
{
    QVERIFY(m_server->listen(loopback));
    connectClient(m_server->serverPort());
    // Right after the click the label still shows the old text; it changes when the connection is
    // reported.
    QCOMPARE(status()->text(), QStringLiteral("未连接"));
    QTRY_COMPARE(status()->text(), QStringLiteral("已连接"));
    QCOMPARE(status()->palette().color(QPalette::WindowText), red);
    LoopbackPeer *peer = acceptedPeer();
    QVERIFY(peer);

    click(form(), "TCPSend");
    QTRY_COMPARE(peer->received(), sample);
    QCOMPARE(txText(), QStringLiteral("TX：10"));

    click(form(), "TCPCheckSeHex");
    // Four bytes in hex: TX goes from 10 to 14, which shows that bytes are counted and not the
    // characters in the box.
    control<TextArea>(form(), "TCPSeText")->setText(QStringLiteral("41 42 0D 0A"));
    click(form(), "TCPSend");
    QTRY_COMPARE(peer->received(), sample + "AB\r\n");
    QCOMPARE(txText(), QStringLiteral("TX：14"));

    peer->socket()->write("hello");
    QTRY_COMPARE(receiveBox()->Text(), QStringLiteral("hello"));
    QCOMPARE(rxText(), QStringLiteral("RX：5"));

    peer->socket()->disconnectFromHost();
    QTRY_COMPARE(status()->text(), QStringLiteral("未连接"));
    QCOMPARE(status()->palette().color(QPalette::WindowText),
        status()->palette().color(QPalette::ButtonText));
    QVERIFY(control<QPushButton>(form(), "TCPConnect")->isEnabled());
    QVERIFY(!control<QPushButton>(form(), "TCPSend")->isEnabled());
    QCOMPARE(form().Winsock1->state(), State::Closed);
}

// After a refusal the panel has to look as it did before the attempt and still work with the
// address and port already typed.
void tst_NetworkPanel::refusedConnectionCanBeTriedAgain()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    // May be taken before the typing, because PanelState holds no address or port text.
    const PanelState before = panelState();
    connectClient(port);
    QTRY_COMPARE(form().Winsock1->state(), State::Closed);
    QCOMPARE(panelState(), before);
    QCOMPARE(m_connectSpy->count(), 0);

    // The server opens on the very port that refused, so the second click needs no new input.
    QVERIFY(m_server->listen(loopback, port));
    click(form(), "TCPConnect");
    QTRY_COMPARE(status()->text(), QStringLiteral("已连接"));
}

// The second click has to abandon the first attempt: one connect event in total, the link going to
// the second server, and no data for the first.
void tst_NetworkPanel::connectAgainWhilePendingStartsAnew()
{
    QTcpServer first;
    QVERIFY(first.listen(loopback));
    QVERIFY(m_server->listen(loopback));
    connectClient(first.serverPort());
    // Confirms that the first attempt is still open; otherwise the second click would test a plain
    // connect.
    QCOMPARE(form().Winsock1->state(), State::Connecting);
    // Still pending: no event has been served since the first click.
    type("TCPPort", QString::number(m_server->serverPort()));
    click(form(), "TCPConnect");
    QCOMPARE(status()->text(), QStringLiteral("未连接"));

    QTRY_COMPARE(status()->text(), QStringLiteral("已连接"));
    // An event from the abandoned attempt would make this 2.
    QCOMPARE(m_connectSpy->count(), 1);
    QCOMPARE(form().Winsock1->RemotePort(), int(m_server->serverPort()));
    LoopbackPeer *peer = acceptedPeer();
    QVERIFY(peer);
    click(form(), "TCPSend");
    QTRY_COMPARE(peer->received(), sample);
    // Whatever the kernel let through of the first attempt is dropped.
    if (first.hasPendingConnections()) {
        // Lives on the stack without a parent, so it is gone before the server first, which was
        // declared earlier.
        LoopbackPeer abandoned(first.nextPendingConnection());
        QTRY_VERIFY(abandoned.isUnconnected());
        QVERIFY(abandoned.received().isEmpty());
    }
}

// Takes the panel through four clients on one port: one served, one turned away, one that leaves
// by itself and one after listening again. The order matters, as the receive box and counters
// carry over.
void tst_NetworkPanel::tcpServer()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    click(form(), "TCPCheckServer");
    listenAsServer(port);
    QCOMPARE(status()->text(), QStringLiteral("侦听中"));
    QVERIFY(control<QPushButton>(form(), "TCPClose")->isEnabled());

    LoopbackPeer *client = serveClient(port);
    QCOMPARE(status()->text(), QStringLiteral("已侦听"));
    QCOMPARE(status()->palette().color(QPalette::WindowText), red);
    QVERIFY(control<QPushButton>(form(), "TCPSend")->isEnabled());
    QTRY_VERIFY(client->isConnected());

    click(form(), "TCPSend");
    QTRY_COMPARE(client->received(), sample);
    client->socket()->write("hi");
    QTRY_COMPARE(receiveBox()->Text(), QStringLiteral("hi"));
    QCOMPARE(rxText(), QStringLiteral("RX：2"));

    // Nothing listens while one client is served.
    LoopbackPeer *second = LoopbackPeer::connectTo(port, this);
    QTRY_VERIFY(second->isUnconnected());
    QCOMPARE(second->socket()->error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(m_requestSpy->count(), 1);
    QVERIFY(client->isConnected());
    delete second;

    // Listening again while serving drops the client. The red colour and the enabled Send button
    // stay from the served state, and just the text changes.
    click(form(), "TCPUDPServer");
    QCOMPARE(status()->text(), QStringLiteral("侦听中"));
    QCOMPARE(status()->palette().color(QPalette::WindowText), red);
    QVERIFY(control<QPushButton>(form(), "TCPSend")->isEnabled());
    QTRY_VERIFY(client->isUnconnected());

    LoopbackPeer *third = serveClient(port);
    QCOMPARE(status()->text(), QStringLiteral("已侦听"));
    QTRY_VERIFY(third->isConnected());
    // When a served peer leaves, the panel does not go back to listening: the socket is closed and
    // the listen button has to be clicked again, as the next lines do.
    third->socket()->disconnectFromHost();
    QTRY_COMPARE(status()->text(), QStringLiteral("未连接"));
    QVERIFY(!control<QPushButton>(form(), "TCPSend")->isEnabled());
    QVERIFY(control<QPushButton>(form(), "TCPUDPServer")->isEnabled());
    QCOMPARE(form().Winsock1->state(), State::Closed);

    click(form(), "TCPUDPServer");
    QCOMPARE(status()->text(), QStringLiteral("侦听中"));
    LoopbackPeer *fourth = serveClient(port);
    QCOMPARE(status()->text(), QStringLiteral("已侦听"));
    fourth->socket()->write("again");
    // The box keeps its text over links, so "again" follows the "hi" of the first client.
    QTRY_COMPARE(receiveBox()->Text(), QStringLiteral("hiagain"));
    click(form(), "TCPSend");
    QTRY_COMPARE(fourth->received(), sample);
}

void tst_NetworkPanel::listenRefusedWhileServingShowsTheLoss()
{
    runStep(TickServer);
    runStep(ClickListen);
    runStep(PeerConnects);
    QCOMPARE(status()->text(), QStringLiteral("已侦听"));
    QTcpServer holder;
    // Held on all addresses, so the panel's listen on this port is refused whichever local address
    // it uses.
    QVERIFY(holder.listen(QHostAddress::Any));
    type("TCPPort", QString::number(holder.serverPort()));

    // Listening anew drops the served peer before the new port is refused.
    click(form(), "TCPUDPServer");
    // Not the text from serving: the old link is already gone when the refusal comes, so the label
    // and the buttons have to show a closed panel.
    QCOMPARE(status()->text(), QStringLiteral("未连接"));
    QVERIFY(!control<QPushButton>(form(), "TCPSend")->isEnabled());
    QVERIFY(control<QPushButton>(form(), "TCPUDPServer")->isEnabled());
    QVERIFY(control<QCheckBox>(form(), "TCPCheckServer")->isEnabled());
    QCOMPARE(form().Winsock1->state(), State::Closed);
    QTRY_VERIFY(m_peer->isUnconnected());
}

// Checks sending, receiving and the filter by sender in UDP mode. The panel's target is its own
// address and port, so what it sends also comes back and counts in RX.
void tst_NetworkPanel::udpPeer()
{
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    click(form(), "TCPCheckUDP");
    listenAsServer(port);
    QCOMPARE(status()->text(), QStringLiteral("UDP已侦听"));
    QCOMPARE(status()->palette().color(QPalette::WindowText), red);
    QCOMPARE(form().Winsock1->Protocol(), int(SocketComponent::ProtocolUdp));

    // Sent to 127.0.0.1 at its own port, the panel hears itself through the kernel.
    click(form(), "TCPSend");
    QTRY_COMPARE(receiveBox()->Text(), QString::fromLatin1(sample));
    QCOMPARE(txText(), QStringLiteral("TX：10"));
    QCOMPARE(rxText(), QStringLiteral("RX：10"));

    QUdpSocket peer;
    QVERIFY(peer.bind(loopback, 0));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(otherLoopback, 0));
    // The stranger sends first, so once "peer" is in the box the other datagram has had its turn.
    // RX goes from 10 to 14; counting the stranger's eight bytes would give 22.
    QCOMPARE(stranger.writeDatagram("stranger", loopback, port), 8);
    QCOMPARE(peer.writeDatagram("peer", loopback, port), 4);
    QTRY_VERIFY(receiveBox()->Text().endsWith(QLatin1String("peer")));
    QVERIFY(!receiveBox()->Text().contains(QLatin1String("stranger")));
    QCOMPARE(rxText(), QStringLiteral("RX：14"));

    click(form(), "TCPCheckSeHex");
    control<TextArea>(form(), "TCPSeText")->setText(QStringLiteral("41 42"));
    click(form(), "TCPSend");
    // The two bytes arrive back at the panel, so the datagram from peer has not changed where it
    // sends.
    QTRY_VERIFY(receiveBox()->Text().endsWith(QLatin1String("peerAB")));
    QCOMPARE(txText(), QStringLiteral("TX：12"));

    click(form(), "TCPClose");
    QCOMPARE(status()->text(), QStringLiteral("未连接"));
    // Closing also takes the socket back to TCP, so that a later connect does not start from the
    // UDP setting.
    QCOMPARE(form().Winsock1->Protocol(), int(SocketComponent::ProtocolTcp));
    QCOMPARE(form().Winsock1->state(), State::Closed);
    QVERIFY(control<QPushButton>(form(), "TCPUDPServer")->isEnabled());
    QVERIFY(control<QCheckBox>(form(), "TCPCheckUDP")->isEnabled());
    QVERIFY(!control<QPushButton>(form(), "TCPSend")->isEnabled());
}

void tst_NetworkPanel::udpBurstThenSingles_data()
{
    QTest::addColumn<int>("burst");

    QTest::newRow("1000 datagrams") << 1000;
    QTest::newRow("2500 datagrams") << 2500;
    QTest::newRow("5000 datagrams") << 5000;
}

// A burst far past what the window reads in one turn, then single datagrams with the line
// quiet between them: each is counted and shown.
void tst_NetworkPanel::udpBurstThenSingles()
{
    QFETCH(int, burst);

    const DatagramBurst datagrams(burst);
    // A burst larger than the system buffers may lose datagrams before the window reads them, and
    // the exact byte count below would then say nothing about the panel.
    if (!datagrams.fitsReceiveBuffer(Winsock::UdpReceiveBuffer)) {
        QSKIP("the system's receive buffers are too small for the burst");
    }
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    click(form(), "TCPCheckUDP");
    listenAsServer(port);
    QCOMPARE(status()->text(), QStringLiteral("UDP已侦听"));
    QUdpSocket peer;
    QVERIFY(peer.bind(loopback, 0));

    QVERIFY(datagrams.send(peer, port));
    // A running total: the counter shows the bytes since load, so each single datagram adds its
    // size to the burst's.
    qsizetype received = datagrams.bytes().size();
    QTRY_COMPARE_WITH_TIMEOUT(rxText(), QStringLiteral("RX：%1").arg(received), floodTimeoutMs);
    QVERIFY(!receiveBox()->Text().isEmpty());
    // The box may have dropped older text, so it is compared with the end of the burst and not
    // with the whole.
    QVERIFY(QString::fromLatin1(datagrams.bytes()).endsWith(receiveBox()->Text()));
    for (int i = 0; i < 5; ++i) {
        // The pause lets the socket fall idle. If reading stopped being signalled after the burst,
        // the next datagram would stay uncounted and the wait below would fail.
        QTest::qWait(50);
        const QByteArray single = "single " + QByteArray::number(i);
        QCOMPARE(peer.writeDatagram(single, loopback, port), qint64(single.size()));
        received += single.size();
        QTRY_COMPARE(rxText(), QStringLiteral("RX：%1").arg(received));
        QVERIFY(receiveBox()->Text().endsWith(QString::fromLatin1(single)));
    }
}

// Fifteen rows combine three modes with five port texts; the others cover a port or address that
// fails later or is taken.
void tst_NetworkPanel::badInput_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<Port>("port");
    // What is typed for Port::Typed.
    QTest::addColumn<QString>("portText");
    // 0 means that the refusal has to be complete when the click returns. A positive value is how
    // long the socket may take to close again.
    QTest::addColumn<int>("settleMs");

    const struct
    {
        Mode mode;
        const char *name;
    } modes[] = { { Client, "client" }, { Server, "server" }, { Udp, "udp" } };
    // No number, nothing at all, past 65535, below zero, and past the range of 32 bits.
    const char *const texts[] = { "abc", "", "70000", "-1", "99999999999" };
    for (const auto &mode : modes) {
        for (const char *text : texts) {
            QTest::addRow("%s, port \"%s\"", mode.name, text)
                << mode.mode << loopbackText << Port::Typed << QString::fromLatin1(text) << 0;
        }
    }
    QTest::newRow("client, host refuses")
        << Client << loopbackText << Port::Refusing << QString() << 10000;
    // The top-level name invalid is reserved and does not resolve, so the look-up has to fail; how
    // soon depends on the resolver.
    QTest::newRow("client, name does not resolve")
        << Client << QStringLiteral("tessaline-test.invalid") << Port::Refusing << QString()
        << lookupTimeoutMs;
    QTest::newRow("client, no address") << Client << QString() << Port::Refusing << QString() << 0;
    QTest::newRow("server, port in use")
        << Server << loopbackText << Port::TcpInUse << QString() << 0;
    QTest::newRow("udp, port in use") << Udp << loopbackText << Port::UdpInUse << QString() << 0;
}

// Whatever the reason for the failure, the panel has to end up closed, looking as it did before
// the click and without a connect event.
void tst_NetworkPanel::badInput()
{
    QFETCH(Mode, mode);
    QFETCH(QString, address);
    QFETCH(Port, port);
    QFETCH(QString, portText);
    QFETCH(int, settleMs);

    // Declared outside the switch so that the ports stay taken until the test ends.
    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    switch (port) {
    case Port::Typed:
        break;
    case Port::Refusing:
        portText = QString::number(freeTcpPort());
        break;
    case Port::TcpInUse:
        QVERIFY(tcpHolder.listen(QHostAddress::Any));
        portText = QString::number(tcpHolder.serverPort());
        break;
    case Port::UdpInUse:
        QVERIFY(udpHolder.bind(QHostAddress::Any, 0));
        portText = QString::number(udpHolder.localPort());
        break;
    }
    // The mode is set before the snapshot, since ticking a box changes the buttons that the
    // snapshot compares.
    if (mode == Server) {
        click(form(), "TCPCheckServer");
    } else if (mode == Udp) {
        click(form(), "TCPCheckUDP");
    }
    // The address box is off in server mode; a user could not type into it.
    control<QLineEdit>(form(), "TCPIP")->setText(address);
    type("TCPPort", portText);
    const PanelState before = panelState();

    click(form(), mode == Client ? "TCPConnect" : "TCPUDPServer");
    if (settleMs > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(form().Winsock1->state(), State::Closed, settleMs);
    }
    // For rows with a settle time of 0 this is the first look at the socket, directly after the
    // click.
    QCOMPARE(form().Winsock1->state(), State::Closed);
    QCOMPARE(panelState(), before);
    QCOMPARE(status()->text(), QStringLiteral("未连接"));
    QCOMPARE(m_connectSpy->count(), 0);
}

// Five port texts in three modes. The free port is there to show that the same steps succeed with
// a number in range.
void tst_NetworkPanel::portRange_data()
{
    QTest::addColumn<Mode>("mode");
    // %1 stands for a port free for the mode.
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");

    const struct
    {
        Mode mode;
        const char *name;
    } modes[] = { { Client, "client" }, { Server, "server" }, { Udp, "udp" } };
    const struct
    {
        const char *name;
        const char *text;
        bool accepted;
    } ports[] = { { "port \"0\"", "0", false }, { "port \"0.4\"", "0.4", false },
        { "port \" 0 \"", " 0 ", false }, { "port \"65536\"", "65536", false },
        { "a free port", "%1", true } };
    for (const auto &mode : modes) {
        for (const auto &port : ports) {
            QTest::addRow("%s, %s", mode.name, port.name)
                << mode.mode << QString::fromLatin1(port.text) << port.accepted;
        }
    }
}

// Port 0 would let the system pick a port nobody sees; it is refused as a port past the range
// is, before anything on the panel changes.
void tst_NetworkPanel::portRange()
{
    QFETCH(Mode, mode);
    QFETCH(QString, port);
    QFETCH(bool, accepted);

    quint16 free = 0;
    if (mode == Client) {
        // A client needs a port that somebody listens on, whereas the listening modes need one
        // that nobody holds.
        QVERIFY(m_server->listen(loopback));
        free = m_server->serverPort();
    } else {
        free = mode == Udp ? freeUdpPort() : freeTcpPort();
    }
    QVERIFY(free != 0);
    if (mode == Server) {
        click(form(), "TCPCheckServer");
    } else if (mode == Udp) {
        click(form(), "TCPCheckUDP");
    }
    // The address box is off in server mode; a user could not type into it.
    control<QLineEdit>(form(), "TCPIP")->setText(loopbackText);
    // arg() is called just for the text with a marker; without one, Qt prints a warning.
    type("TCPPort", port.contains(QLatin1String("%1")) ? port.arg(free) : port);
    const PanelState before = panelState();

    click(form(), mode == Client ? "TCPConnect" : "TCPUDPServer");
    if (!accepted) {
        QCOMPARE(form().Winsock1->state(), State::Closed);
        // The port is checked within the click, so there is no wait before the comparison.
        QCOMPARE(panelState(), before);
        QCOMPARE(m_connectSpy->count(), 0);
        return;
    }
    const QString shown = mode == Client ? QStringLiteral("已连接")
        : mode == Server                 ? QStringLiteral("侦听中")
                                         : QStringLiteral("UDP已侦听");
    // Both listening modes show their text within the click; the wait is there for the client.
    QTRY_COMPARE(status()->text(), shown);
    if (mode == Client) {
        // The typed number is the far end's port for a client and the panel's own in the listening
        // modes.
        QCOMPARE(form().Winsock1->RemotePort(), int(free));
    } else {
        QCOMPARE(form().Winsock1->LocalPort(), int(free));
    }
}

void tst_NetworkPanel::portTextIsRounded_data()
{
    QTest::addColumn<QString>("format");
    // With a free port of 1002, offset -1 types 1001.5 and offset 0 types 1002.5, and both have to
    // reach 1002. Rounding halves up would turn the second into 1003.
    QTest::addColumn<int>("offset");
    // %1 is a free even port plus the offset; the text must reach that even port.
    QTest::newRow("odd half rounds up, as 1001.5 gives 1002") << QStringLiteral("%1.5") << -1;
    QTest::newRow("even half rounds down") << QStringLiteral("%1.5") << 0;
    QTest::newRow("below half") << QStringLiteral("%1.4") << 0;
    QTest::newRow("blanks around") << QStringLiteral("  %1 ") << 0;
}

void tst_NetworkPanel::portTextIsRounded()
{
    QFETCH(QString, format);
    QFETCH(int, offset);

    // Halves go to the even neighbour, so the test needs an even port; the system hands out
    // odd ones, so the next one up is tried.
    for (int tries = 0; tries < 20 && !m_server->isListening(); ++tries) {
        // An odd port is raised by one, which is why 65535 is left out. The raised port was not
        // looked up as free, so listen() may fail and the loop tries again, up to 20 times.
        const quint16 free = freeTcpPort();
        if (free != 0 && free < 65535) {
            m_server->listen(loopback, free % 2 == 0 ? free : free + 1);
        }
    }
    QVERIFY(m_server->isListening());
    QVERIFY(m_server->serverPort() % 2 == 0);
    const int port = m_server->serverPort();
    type("TCPIP", loopbackText);
    type("TCPPort", format.arg(port + offset));
    click(form(), "TCPConnect");
    QTRY_COMPARE(status()->text(), QStringLiteral("已连接"));
    QCOMPARE(form().Winsock1->RemotePort(), port);
}

// In text mode the box goes out in the narrow encoding, line ends included. In hex mode digits are
// read in pairs, and prefixes, blanks and line ends send nothing.
void tst_NetworkPanel::sendBox_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("sample text") << false << QString::fromLatin1(sample) << sample;
    QTest::newRow("two lines") << false << QStringLiteral("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("chinese") << false << QStringLiteral("中文") << NarrowCodec::encode(u"中文");
    QTest::newRow("empty") << false << QString() << QByteArray();
    QTest::newRow("hex pairs") << true << QStringLiteral("41 42") << QByteArray("AB");
    QTest::newRow("hex with 0x") << true << QStringLiteral("0x41 0x42") << QByteArray("AB");
    QTest::newRow("hex with line end") << true << QStringLiteral("41 42\r\n") << QByteArray("AB");
    // Text without a hex digit still sends one zero byte, while a bare 0x in the next row sends
    // none.
    QTest::newRow("hex without digits") << true << QStringLiteral("zz") << QByteArray(1, '\0');
    QTest::newRow("hex nothing") << true << QStringLiteral("0x") << QByteArray();
}

void tst_NetworkPanel::sendBox()
{
    QFETCH(bool, hex);
    QFETCH(QString, box);
    QFETCH(QByteArray, sent);

    runStep(ClickConnect);
    runStep(AwaitConnect);
    QVERIFY(m_peer);
    if (hex) {
        click(form(), "TCPCheckSeHex");
    }
    auto *sendBox = control<TextArea>(form(), "TCPSeText");
    sendBox->setText(box);
    click(form(), "TCPSend");
    // For the rows that send nothing this holds before the click as well, so the marker below is
    // what proves them.
    QTRY_COMPARE(txText(), QStringLiteral("TX：%1").arg(sent.size()));

    // A marker after it shows that nothing more went out.
    if (hex) {
        // Hex is switched off again so that the dot goes out as text.
        click(form(), "TCPCheckSeHex");
    }
    sendBox->setText(QStringLiteral("."));
    click(form(), "TCPSend");
    QTRY_COMPARE(m_peer->received(), sent + '.');
    QCOMPARE(txText(), QStringLiteral("TX：%1").arg(sent.size() + 1));
}

void tst_NetworkPanel::sendWithoutLinkCountsNothing()
{
    // Send is off after load. Ticking and unticking auto turns it on without a link, which is the
    // way to click it with nothing connected.
    runStep(TickAuto);
    runStep(UntickAuto);
    QVERIFY(control<QPushButton>(form(), "TCPSend")->isEnabled());
    click(form(), "TCPSend");
    QCOMPARE(txText(), QStringLiteral("TX：0"));
    click(form(), "TCPCheckSeHex");
    control<TextArea>(form(), "TCPSeText")->setText(QStringLiteral("41 42"));
    click(form(), "TCPSend");
    QCOMPARE(txText(), QStringLiteral("TX：0"));
}

// The display setting applies to data as it arrives: text already in the box stays as it was when
// the box is switched between hex and text.
void tst_NetworkPanel::hexDisplay()
{
    runStep(ClickConnect);
    runStep(AwaitConnect);
    QVERIFY(m_peer);
    click(form(), "TCPCheckReHex");
    m_peer->socket()->write("\r\n");
    QTRY_COMPARE(receiveBox()->Text(), QStringLiteral("0D 0A "));
    QCOMPARE(rxText(), QStringLiteral("RX：2"));

    // Back in text display, a character split across two arrivals comes out whole.
    click(form(), "TCPCheckReHex");
    const QByteArray chinese = NarrowCodec::encode(u"中");
    m_peer->socket()->write(chinese.left(1));
    // Waiting for the count makes the first half an arrival of its own. The counter shows it
    // although the character is not in the box yet.
    QTRY_COMPARE(rxText(), QStringLiteral("RX：3"));
    m_peer->socket()->write(chinese.mid(1));
    QTRY_COMPARE(receiveBox()->Text(), QStringLiteral("0D 0A 中"));
    QCOMPARE(rxText(), QStringLiteral("RX：4"));
}

void tst_NetworkPanel::unfinishedCharacterAtLinkEnd_data()
{
    QTest::addColumn<bool>("peerLeaves");
    QTest::addColumn<bool>("hexAtEnd");
    QTest::addColumn<QString>("box");

    QTest::newRow("peer leaves") << true << false << QStringLiteral("A\uFFFD");
    QTest::newRow("close clicked") << false << false << QStringLiteral("A\uFFFD");
    // The held byte is shown in the display chosen when the link ends: A came in as text, and D6
    // follows as a hex pair.
    QTest::newRow("peer leaves in hex display") << true << true << QStringLiteral("AD6 ");
}

// The first byte of a character and then the link ends: it can never become one, and shows.
void tst_NetworkPanel::unfinishedCharacterAtLinkEnd()
{
    QFETCH(bool, peerLeaves);
    QFETCH(bool, hexAtEnd);
    QFETCH(QString, box);

    runStep(ClickConnect);
    runStep(AwaitConnect);
    QVERIFY(m_peer);
    m_peer->socket()->write("A\xD6");
    QTRY_COMPARE(rxText(), QStringLiteral("RX：2"));
    // D6 has been counted but is held back, since a second byte could still complete it.
    QCOMPARE(receiveBox()->Text(), QStringLiteral("A"));
    if (hexAtEnd) {
        click(form(), "TCPCheckReHex");
    }
    if (peerLeaves) {
        m_peer->socket()->disconnectFromHost();
        // The peer's leaving arrives as an event and needs a wait, whereas the close click is done
        // when it returns.
        QTRY_COMPARE(status()->text(), QStringLiteral("未连接"));
    } else {
        click(form(), "TCPClose");
    }
    QCOMPARE(receiveBox()->Text(), box);
    // Showing the held byte at the end must not count it a second time.
    QCOMPARE(rxText(), QStringLiteral("RX：2"));
}

void tst_NetworkPanel::receiveFlood_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("hex display") << true;
    QTest::newRow("text display") << false;
}

// Sends about 1 MiB in one go and checks that each byte is counted while the box stays within its
// limit.
void tst_NetworkPanel::receiveFlood()
{
    QFETCH(bool, hex);

    runStep(ClickConnect);
    runStep(AwaitConnect);
    QVERIFY(m_peer);
    if (hex) {
        click(form(), "TCPCheckReHex");
    }
    constexpr qsizetype floodSize = 1024 * 1024;
    QString text;
    QByteArray flood;
    if (hex) {
        flood.resize(floodSize);
        for (qsizetype i = 0; i < floodSize; ++i) {
            // The pattern repeats after 251 bytes, which does not line up with block sizes that
            // are powers of two, so a lost or doubled block shows in the box.
            flood[i] = char(i * 7 % 251);
        }
    } else {
        const QString line = QStringLiteral("tldp.org 串口测试\r\n");
        // The line takes 19 bytes when encoded, so 1048576 / 19 gives 55188 and one more repeat,
        // 1048591 bytes, goes just past the flood size.
        text = line.repeated(floodSize / NarrowCodec::length(line) + 1);
        flood = NarrowCodec::encode(text);
    }
    // write() just queues the data; it is sent while the wait below serves events.
    QCOMPARE(m_peer->socket()->write(flood), flood.size());
    QTRY_COMPARE_WITH_TIMEOUT(rxText(), QStringLiteral("RX：%1").arg(flood.size()), floodTimeoutMs);

    const QString box = receiveBox()->Text();
    if (hex) {
        // In hex display the expected box follows from the flood alone, however the stream was cut
        // into arrivals.
        QCOMPARE(box, hexBoxAfter(flood));
    } else {
        // Arrivals are whole texts, so where the box starts depends on how the stream was cut;
        // it ends with the newest data and keeps to its limit.
        QVERIFY(!box.isEmpty());
        QVERIFY(box.size() <= TextReceiveLimit);
        QVERIFY(text.endsWith(box));
    }
    // characterCount() includes the final paragraph mark, so the last cursor position is one less.
    // The cursor there means that the view follows the newest data.
    QTRY_COMPARE(
        receiveBox()->textCursor().position(), receiveBox()->document()->characterCount() - 1);
}

void tst_NetworkPanel::autoSending_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("interval");

    // Load left the period at 1000 ms; a refused one keeps it.
    QTest::newRow("plain") << QStringLiteral("250") << 250;
    // The leading number counts and the letters after it are ignored.
    QTest::newRow("with unit") << QStringLiteral("250ms") << 250;
    QTest::newRow("half to even") << QStringLiteral("1000.5") << 1000;
    QTest::newRow("no number") << QStringLiteral("abc") << 1000;
    QTest::newRow("zero") << QStringLiteral("0") << 1000;
    QTest::newRow("beyond 32 bits") << QStringLiteral("99999999999") << 1000;
}

// Ticking auto takes over the period and locks the field with Send and Close; unticking unlocks
// them again.
void tst_NetworkPanel::autoSending()
{
    QFETCH(QString, period);
    QFETCH(int, interval);

    PeriodicTimer *timer = form().Timer1;
    QCOMPARE(timer->Interval(), 1000);
    // The period is typed before the box is ticked, because ticking reads the field and then turns
    // it off.
    type("TCPTextTimer", period);
    runStep(TickAuto);
    QCOMPARE(timer->Interval(), interval);
    QVERIFY(timer->Enabled());
    QVERIFY(!control<QLineEdit>(form(), "TCPTextTimer")->isEnabled());
    QVERIFY(!control<QPushButton>(form(), "TCPSend")->isEnabled());
    QVERIFY(!control<QPushButton>(form(), "TCPClose")->isEnabled());

    runStep(UntickAuto);
    QCOMPARE(timer->Interval(), interval);
    // The timer keeps its new interval and stays enabled after the box is unticked, so its state
    // does not tell whether auto sending is on.
    QVERIFY(timer->Enabled());
    QVERIFY(control<QLineEdit>(form(), "TCPTextTimer")->isEnabled());
    QVERIFY(control<QPushButton>(form(), "TCPSend")->isEnabled());
    QVERIFY(control<QPushButton>(form(), "TCPClose")->isEnabled());
}

// The window needs an application object and an event loop, which this macro sets up before the
// tests run.
QTEST_MAIN(tst_NetworkPanel)
#include "tst_networkpanel.moc"
