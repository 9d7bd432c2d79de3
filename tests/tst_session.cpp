/*
 * Exercises the byte counters, the status texts and colours, and both kinds of session against
 * real peers on the same machine: loopback TCP and UDP sockets and a pseudo-terminal. The counter
 * and status tests are driven by tables of rows. The session tests attach their signal spies
 * before the first action, act, and then wait in QTRY_ macros, which run the event loop so that
 * socket events can arrive. The last test runs a serial and a network session side by side and
 * compares three accounts of the same bytes: what the peer got, what the traffic signal told and
 * what the recordings hold.
 */
#include "components/MSComm.h"
#include "components/Winsock.h"
#include "session/NetworkSession.h"
#include "session/SerialSession.h"
#include "tests/support/Files.h"
#include "tests/support/FreePorts.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RandomBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

using Counter = LinkCounters::Counter;

// The largest count a qint32 holds, 2147483647. The rows below carry starts and amounts as qint64,
// so they can ask for sums past it without overflowing in the test itself.
constexpr qint32 top = std::numeric_limits<qint32>::max();

// Picks the counter at run time, so one table of rows can drive both. The amount stays 64 bits
// wide up to the call, which lets a row pass more than a qint32 could hold.
void add(LinkCounters &counters, Counter counter, qint64 amount)
{
    if (counter == Counter::Tx) {
        counters.addTx(amount);
    } else {
        counters.addRx(amount);
    }
}

qint32 value(const LinkCounters &counters, Counter counter)
{
    return counter == Counter::Tx ? counters.tx() : counters.rx();
}

// Every change either counter reports, in the order it came: "tx 5", "rx 0".
class CounterChanges : public QObject
{
public:
    // Records from here on and nothing earlier, so a test brings the counters to their starting
    // values first and builds this afterwards. With this object as the context of both
    // connections, they end when it is destroyed.
    explicit CounterChanges(const LinkCounters &counters)
    {
        connect(&counters, &LinkCounters::txChanged, this,
            [this](qint32 tx) { seen << QStringLiteral("tx %1").arg(tx); });
        connect(&counters, &LinkCounters::rxChanged, this,
            [this](qint32 rx) { seen << QStringLiteral("rx %1").arg(rx); });
    }

    QStringList seen;
};

// The session takes ownership of the socket component. Tests reach it afterwards through
// Winsock1() and must not use it once the session is gone.
std::unique_ptr<NetworkSession> networkSession()
{
    return std::make_unique<NetworkSession>(std::make_unique<Winsock>());
}

// What a session's stream told, a crossing a row: direction, who made it, the bytes.
struct Told
{
    QList<Traffic::Direction> directions;
    QList<Traffic::Origin> origins;
    QByteArray sent;
    QByteArray received;
    QByteArray probes;
    QByteArray files;
    // Starts true, so a stream with no crossings counts as in order. One bad crossing turns it
    // false for good.
    bool inOrder = true;
};

// Sums up a spy on the traffic signal by appending each crossing's bytes to the totals it belongs
// to. A probe of "+++" sent after "hello" gives sent "hello+++" and probes "+++". How the bytes
// were cut into signals is lost in the joined arrays but still shows in the length of directions
// and origins.
Told tell(const QSignalSpy &spy)
{
    Told told;
    qint64 last = 0;
    for (const QList<QVariant> &call : spy) {
        const Traffic traffic = call.at(0).value<Traffic>();
        // Equal steady times pass, since two crossings may fall on the same clock reading; only a
        // step backwards fails. The wall time is merely required to be set, as that clock may be
        // moved while a test runs.
        told.inOrder = told.inOrder && traffic.steadyNs >= last && traffic.wallMs > 0;
        last = traffic.steadyNs;
        told.directions << traffic.direction;
        told.origins << traffic.origin;
        // Arrivals skip the split by origin below, so probes and files hold sent bytes only.
        if (traffic.direction == Traffic::Direction::Received) {
            told.received += traffic.bytes;
            continue;
        }
        told.sent += traffic.bytes;
        // Bytes of other origins, such as the send box, are found in sent alone.
        if (traffic.origin == Traffic::Origin::Probe) {
            told.probes += traffic.bytes;
        } else if (traffic.origin == Traffic::Origin::File) {
            told.files += traffic.bytes;
        }
    }
    return told;
}

} // namespace

// Lets a QVariant carry the enum, which the columns of the test tables and QFETCH depend on.
Q_DECLARE_METATYPE(LinkCounters::Counter)
Q_DECLARE_METATYPE(NetworkStatus)
Q_DECLARE_METATYPE(StatusColour)

class tst_Session : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void addition_data();
    void addition();
    void reset_data();
    void reset();
    void statusText_data();
    void statusText();
    void clientConnectsAndPeerLeaves();
    void serverListensAcceptsAndPeerLeaves();
    void refusedListenKeepsStatus();
    void udpBindsAndCloses();
    void peerCloseEndedByListenerIsNotEndedAgain();
    void bothLinksRunWithoutAWindow();
};

void tst_Session::initTestCase()
{
    // Registered before any spy is made, because QSignalSpy stores the status argument of
    // statusChanged in a QVariant.
    qRegisterMetaType<NetworkStatus>();
}

void tst_Session::addition_data()
{
    QTest::addColumn<Counter>("counter");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint32>("expected");

    // Covers both edges of the range: a sum that lands exactly on the top is taken, while one byte
    // more is dropped whole and not cut to fit. From 2147483640, adding 7 gives 2147483647, but
    // adding 8 leaves 2147483640.
    const struct
    {
        const char *name;
        qint64 start;
        qint64 amount;
        qint32 expected;
    } rows[] = {
        { "nothing", 0, 0, 0 },
        { "a few bytes", 0, 5, 5 },
        { "up to the top", top - 7, 7, top },
        { "one past the top is dropped", top, 1, top },
        { "past the top from below is dropped", top - 7, 8, top - 7 },
        { "far past the range is dropped", 3, qint64(1) << 40, 3 },
        { "a negative amount is dropped", 5, -1, 5 },
    };
    // Runs the seven rows once for each counter, which makes fourteen tests named like "tx: a few
    // bytes".
    for (const Counter counter : { Counter::Tx, Counter::Rx }) {
        for (const auto &row : rows) {
            QTest::addRow("%s: %s", counter == Counter::Tx ? "tx" : "rx", row.name)
                << counter << row.start << row.amount << row.expected;
        }
    }
}

// Brings a fresh counter to the row's start, then makes the one addition under test. The start is
// checked by itself, so a failure there is not taken for a failure of the addition.
void tst_Session::addition()
{
    QFETCH(Counter, counter);
    QFETCH(qint64, start);
    QFETCH(qint64, amount);
    QFETCH(qint32, expected);

    LinkCounters counters;
    add(counters, counter, start);
    QCOMPARE(value(counters, counter), qint32(start));
    const CounterChanges changes(counters);

    add(counters, counter, amount);
    QCOMPARE(value(counters, counter), expected);
    // The two counters are independent: adding to one leaves the other at zero.
    QCOMPARE(value(counters, counter == Counter::Tx ? Counter::Rx : Counter::Tx), 0);
    // A change is told once, with the new count; an addition that was dropped tells nothing.
    const QString name = counter == Counter::Tx ? QStringLiteral("tx") : QStringLiteral("rx");
    // A result equal to the start means no signal, which covers adding nothing as well as the
    // dropped amounts. From 0, adding 5 gives the single entry "tx 5".
    QCOMPARE(changes.seen,
        expected == start ? QStringList()
                          : QStringList { name + QStringLiteral(" %1").arg(expected) });
}

// The column "first" names the counter whose change is to be told first. A counter already at zero
// has no change to tell, so "only rx counted" expects "rx 0" alone although tx is named first.
void tst_Session::reset_data()
{
    QTest::addColumn<Counter>("first");
    QTest::addColumn<qint64>("tx");
    QTest::addColumn<qint64>("rx");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("tx first") << Counter::Tx << qint64(11) << qint64(12)
                              << QStringList { "tx 0", "rx 0" };
    QTest::newRow("rx first") << Counter::Rx << qint64(11) << qint64(12)
                              << QStringList { "rx 0", "tx 0" };
    QTest::newRow("at the top") << Counter::Tx << qint64(top) << qint64(top)
                                << QStringList { "tx 0", "rx 0" };
    QTest::newRow("only rx counted")
        << Counter::Tx << qint64(0) << qint64(3) << QStringList { "rx 0" };
    QTest::newRow("both zero already") << Counter::Rx << qint64(0) << qint64(0) << QStringList();
}

// Both counters go to zero whichever one is passed; the argument decides only the order of the
// signals. The recorder is built after the two additions so that its list holds nothing but the
// reset.
void tst_Session::reset()
{
    QFETCH(Counter, first);
    QFETCH(qint64, tx);
    QFETCH(qint64, rx);
    QFETCH(QStringList, changes);

    LinkCounters counters;
    counters.addTx(tx);
    counters.addRx(rx);
    const CounterChanges seen(counters);
    counters.reset(first);
    QCOMPARE(counters.tx(), 0);
    QCOMPARE(counters.rx(), 0);
    QCOMPARE(seen.seen, changes);
    // Counting starts again from zero.
    counters.addTx(2);
    QCOMPARE(counters.tx(), 2);
}

// Pins each status to its exact text and colour. Connected, Serving and UdpBound share one colour,
// while Listening has a value of its own.
void tst_Session::statusText_data()
{
    QTest::addColumn<NetworkStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<StatusColour>("colour");

    QTest::newRow("not connected")
        << NetworkStatus::NotConnected << QStringLiteral("未连接") << StatusColour::ButtonText;
    QTest::newRow("listening") << NetworkStatus::Listening << QStringLiteral("侦听中")
                               << StatusColour::Kept;
    QTest::newRow("connected") << NetworkStatus::Connected << QStringLiteral("已连接")
                               << StatusColour::Red;
    QTest::newRow("serving") << NetworkStatus::Serving << QStringLiteral("已侦听")
                             << StatusColour::Red;
    QTest::newRow("udp bound") << NetworkStatus::UdpBound << QStringLiteral("UDP已侦听")
                               << StatusColour::Red;
}

void tst_Session::statusText()
{
    QFETCH(NetworkStatus, status);
    QFETCH(QString, text);
    QFETCH(StatusColour, colour);

    QCOMPARE(NetworkStatusText(status), text);
    QCOMPARE(NetworkStatusColour(status), colour);
}

// Follows a client link from start to end without the test ever closing it. With no port given,
// the listening server is assigned a free one by the system, and the session is pointed at that.
void tst_Session::clientConnectsAndPeerLeaves()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    const auto session = networkSession();
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(session->connectTo(QStringLiteral("127.0.0.1"), peer.serverPort()));
    // Nothing is up until the socket says so.
    QCOMPARE(session->status(), NetworkStatus::NotConnected);
    QVERIFY(!session->linkUp());
    QTRY_COMPARE(session->status(), NetworkStatus::Connected);
    QVERIFY(session->linkUp());
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.at(0).at(0).value<NetworkStatus>(), NetworkStatus::Connected);

    // The session can report Connected before the server object has taken the connection from the
    // system, so the far end needs a wait of its own. The socket it hands out belongs to the
    // server and is not deleted here.
    QTRY_VERIFY(peer.hasPendingConnections());
    QTcpSocket *far = peer.nextPendingConnection();
    QVERIFY(far);
    far->disconnectFromHost();
    QTRY_COMPARE(session->status(), NetworkStatus::NotConnected);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Closed);
    QVERIFY(!session->linkUp());
    // Exactly two changes in all. A status repeated during the close would make this fail.
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.at(1).at(0).value<NetworkStatus>(), NetworkStatus::NotConnected);
}

void tst_Session::serverListensAcceptsAndPeerLeaves()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    const auto session = networkSession();
    NetworkSession &served = *session;
    // Accepting is left to the owner of the session: this handler passes the request's id straight
    // back to accept(). Without it the link would not get from Listening to Serving in this test.
    connect(&served.Winsock1(), &SocketComponent::ConnectionRequest, &served,
        [&served](qint32 requestID) { served.accept(requestID); });
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(session->listen(port));
    QCOMPARE(session->status(), NetworkStatus::Listening);
    // A listener with no peer counts as a link for automatic sending.
    QVERIFY(session->linkUp());

    std::unique_ptr<LoopbackPeer> far(LoopbackPeer::connectTo(port));
    QTRY_COMPARE(session->status(), NetworkStatus::Serving);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Connected);
    QTRY_VERIFY(far->isConnected());

    far->socket()->disconnectFromHost();
    QTRY_COMPARE(session->status(), NetworkStatus::NotConnected);
    // After the peer, nothing listens any more.
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Closed);
    QCOMPARE(statuses.size(), 3);
    QCOMPARE(statuses.at(0).at(0).value<NetworkStatus>(), NetworkStatus::Listening);
    QCOMPARE(statuses.at(1).at(0).value<NetworkStatus>(), NetworkStatus::Serving);
    QCOMPARE(statuses.at(2).at(0).value<NetworkStatus>(), NetworkStatus::NotConnected);
}

// The other server holds the port on all addresses, so listen() fails at once and returns false.
// The failure must leave no trace: no new status, and no signal repeating the old one.
void tst_Session::refusedListenKeepsStatus()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any));
    const auto session = networkSession();
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(!session->listen(holder.serverPort()));
    QCOMPARE(session->status(), NetworkStatus::NotConnected);
    QVERIFY(!session->linkUp());
    QCOMPARE(statuses.size(), 0);
}

void tst_Session::udpBindsAndCloses()
{
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    const auto session = networkSession();
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(session->bind(QStringLiteral("127.0.0.1"), port, QString::number(port)));
    QCOMPARE(session->status(), NetworkStatus::UdpBound);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Bound);
    QVERIFY(session->linkUp());

    // Closing a UDP link also leaves the socket component set to TCP, which is checked below along
    // with the state. The two statuses counted at the end are UdpBound and NotConnected.
    session->closeLink(true);
    QCOMPARE(session->status(), NetworkStatus::NotConnected);
    QCOMPARE(session->Winsock1().state(), SocketComponent::State::Closed);
    QCOMPARE(session->Winsock1().Protocol(), int(SocketComponent::ProtocolTcp));
    QCOMPARE(statuses.size(), 2);
}

void tst_Session::peerCloseEndedByListenerIsNotEndedAgain()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    // Declared before the session, whose socket still tells of its close as it goes.
    int heard = 0;
    QStringList events;
    const auto session = networkSession();
    NetworkSession &link = *session;
    // As the panel does: it ends the link its own way when the peer leaves.
    connect(&link, &NetworkSession::peerClosed, &link, [&link, &heard] {
        // This runs inside the session's own handling of the peer's close. When closeLink()
        // returns, the session must see that the link has already ended; a second ending would
        // show as another "closed" event or a third status.
        ++heard;
        link.closeLink(false);
    });
    connect(&link.Winsock1(), &SocketComponent::LinkEvent, &link,
        [&events](const QString &what) { events << what; });
    QSignalSpy statuses(session.get(), &NetworkSession::statusChanged);
    QVERIFY(statuses.isValid());

    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), peer.serverPort()));
    QTRY_COMPARE(link.status(), NetworkStatus::Connected);
    QTRY_VERIFY(peer.hasPendingConnections());
    peer.nextPendingConnection()->disconnectFromHost();
    QTRY_COMPARE(link.status(), NetworkStatus::NotConnected);
    QCOMPARE(heard, 1);
    QCOMPARE(events.count(QStringLiteral("closed")), 1);
    QCOMPARE(statuses.size(), 2);
}

// Both sessions as a script would drive them, under QCoreApplication with no widget library: a
// pseudo-terminal and a loopback TCP peer, sends, arrivals, the probe, a file each, recorded.
void tst_Session::bothLinksRunWithoutAWindow()
{
    // Asks by class name, so the test needs nothing from the GUI library to make the check.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QString table = dir.filePath(QStringLiteral("ports"));
    // The table maps a COM number to a device path, one line each. Here COM2 becomes the slave end
    // of the pseudo-terminal, while the test reads and writes the other end.
    QVERIFY(writeFile(table, QStringLiteral("COM2 %1\n").arg(pty.slavePath()).toUtf8()));

    SerialSession serial(std::make_unique<MSComm>(table));
    SerialPortComponent &port = serial.MSComm1();
    QVERIFY(port.setCommPort(2));
    QVERIFY(port.setInputMode(SerialPortComponent::InputModeBinary));
    QVERIFY(port.setRThreshold(1));
    QVERIFY(port.setSThreshold(1));
    QSignalSpy opened(&serial, &SerialSession::openChanged);
    QVERIFY(serial.setPortOpen(true));
    QCOMPARE(opened.size(), 1);
    QVERIFY(port.setSettings(QStringLiteral("115200,n,8,1")));

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    NetworkSession network(std::make_unique<Winsock>());
    QVERIFY(network.connectTo(QStringLiteral("127.0.0.1"), server.serverPort()));
    QTRY_COMPARE(network.status(), NetworkStatus::Connected);
    QTRY_VERIFY(server.hasPendingConnections());
    LoopbackPeer peer(server.nextPendingConnection());

    const QString records = dir.filePath(QStringLiteral("records"));
    // Both sessions record into the same folder at once, so their file names must not clash; each
    // reads back its own three files further down.
    QVERIFY(serial.startRecording(records));
    QVERIFY(network.startRecording(records));
    QSignalSpy serialTold(&serial, &LinkSession::traffic);
    QSignalSpy networkTold(&network, &LinkSession::traffic);

    // The serial link: a send, an answer, the probe, a file of two pieces and a bit.
    QVERIFY(serial.send("hello\r\n", Traffic::Origin::SendBox));
    QCOMPARE(pty.read(7), QByteArray("hello\r\n"));
    QVERIFY(pty.write("world"));
    QTRY_COMPARE(serial.counters().rx(), 5);
    QVERIFY(serial.send("+++", Traffic::Origin::Probe));
    QCOMPARE(pty.read(3), QByteArray("+++"));
    // 131172 bytes, which is two pieces of 64 KiB and 100 bytes more. With the 7 bytes of
    // "hello\r\n" the tx count comes to 131179; had the 3 probe bytes been counted it would be
    // 131182.
    const QByteArray serialFile = randomBytes(2 * 64 * 1024 + 100, 5);
    const QString serialPath = dir.filePath(QStringLiteral("serial.bin"));
    QVERIFY(writeFile(serialPath, serialFile));
    QSignalSpy serialFileEnded(&serial, &LinkSession::fileEnded);
    QVERIFY(serial.sendFile(serialPath));
    QCOMPARE(pty.read(serialFile.size(), 20000), serialFile);
    QTRY_COMPARE(serialFileEnded.size(), 1);
    // The probe went and is recorded, but is not counted.
    QTRY_COMPARE(serial.counters().tx(), qint32(7 + serialFile.size()));

    // The network link: the same without the probe, and a file larger than a piece.
    QVERIFY(network.send("ping", Traffic::Origin::SendBox));
    QTRY_COMPARE(peer.received(), QByteArray("ping"));
    QVERIFY(peer.socket()->write("pong") == 4);
    QTRY_COMPARE(network.counters().rx(), 4);
    const QByteArray networkFile = randomBytes(600 * 1024, 6);
    const QString networkPath = dir.filePath(QStringLiteral("network.bin"));
    QVERIFY(writeFile(networkPath, networkFile));
    QSignalSpy networkFileEnded(&network, &LinkSession::fileEnded);
    QVERIFY(network.sendFile(networkPath));
    // Only the size is compared while waiting, and the 614400 file bytes are compared once
    // afterwards. The 4 is the earlier "ping", which received() still holds at its front.
    QTRY_VERIFY_WITH_TIMEOUT(peer.received().size() == 4 + networkFile.size(), 20000);
    QCOMPARE(peer.received().sliced(4), networkFile);
    QTRY_COMPARE(networkFileEnded.size(), 1);
    QTRY_COMPARE(network.counters().tx(), qint32(4 + networkFile.size()));

    // Each crossing told once, in order, with who made it.
    const Told serialStream = tell(serialTold);
    QVERIFY(serialStream.inOrder);
    QCOMPARE(serialStream.sent, "hello\r\n+++" + serialFile);
    QCOMPARE(serialStream.received, QByteArray("world"));
    QCOMPARE(serialStream.probes, QByteArray("+++"));
    QCOMPARE(serialStream.files, serialFile);
    const Told networkStream = tell(networkTold);
    QVERIFY(networkStream.inOrder);
    QCOMPARE(networkStream.sent, "ping" + networkFile);
    QCOMPARE(networkStream.received, QByteArray("pong"));
    QCOMPARE(networkStream.files, networkFile);

    // The recordings hold the same, the probe in .tx too.
    const QStringList serialFiles = serial.recordingFiles();
    // Taken while the recordings still run. The order matters below: 0 is what was received, 1
    // what was sent and 2 the log.
    const QStringList networkFiles = network.recordingFiles();
    QCOMPARE(serialFiles.size(), 3);
    QCOMPARE(networkFiles.size(), 3);
    // The links are closed before the recordings stop, so that "closed" still gets into both logs
    // as their last entry.
    network.closeLink(false);
    QVERIFY(serial.setPortOpen(false) == false);
    QCOMPARE(opened.size(), 2);
    serial.stopRecording();
    network.stopRecording();
    // The files are read only after both waits, when everything recorded has been written out.
    QVERIFY(serial.waitForRecordings());
    QVERIFY(network.waitForRecordings());
    QCOMPARE(readFile(serialFiles.at(0)), QByteArray("world"));
    QVERIFY(readFile(serialFiles.at(1)) == serialStream.sent);
    QCOMPARE(readFile(networkFiles.at(0)), QByteArray("pong"));
    QVERIFY(readFile(networkFiles.at(1)) == networkStream.sent);
    const QStringList serialLog = logSummary(serialFiles.at(2));
    QCOMPARE(serialLog.first(), QStringLiteral("TX 7"));
    // Each "RX n" entry has one R, so counting the letter in the joined text counts the entries:
    // "RX 2 RX 3" gives 2. The count is compared with the signals and not with 1, because the five
    // bytes of "world" may arrive in several parts.
    QCOMPARE(serialLog.filter(QStringLiteral("RX ")).join(u' ').count(u'R'),
        serialStream.directions.count(Traffic::Direction::Received));
    QVERIFY(serialLog.contains(QStringLiteral("TX 3")));
    QCOMPARE(serialLog.last(), QStringLiteral("closed"));
    const QStringList networkLog = logSummary(networkFiles.at(2));
    QCOMPARE(networkLog.first(), QStringLiteral("TX 4"));
    QVERIFY(networkLog.contains(QStringLiteral("RX 4")));
    QCOMPARE(networkLog.last(), QStringLiteral("closed"));
}

// Creates a plain QCoreApplication, which the check at the start of the last test relies on.
QTEST_GUILESS_MAIN(tst_Session)

#include "tst_session.moc"
