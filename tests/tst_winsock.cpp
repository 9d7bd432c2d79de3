/*
 * Tests the Winsock component over real sockets on this machine, with plain Qt TCP and UDP sockets
 * playing the other end. The open...Link helpers bring a component to Connected or Bound; the
 * tests then send, hold, close or refuse, and compare the component's signals, state and return
 * values with what the other end saw. Signals come through the event loop, so results are mostly
 * awaited with the QTRY_ macros. A failed check inside a helper leaves only the helper, which is
 * why callers ask QTest::currentTestFailed() before going on. Some cases skip where the system
 * lacks an address, a route or large enough buffers.
 */
#include "components/Winsock.h"
#include "payload/ArrayPool.h"
#include "payload/NarrowCodec.h"
#include "tests/support/DatagramBurst.h"
#include "tests/support/FreePorts.h"
#include "tests/support/RandomBytes.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

using State = SocketComponent::State;

const QHostAddress loopback(QHostAddress::LocalHost);
// A second address on the same machine, so a datagram can come from a sender whose host differs
// from the configured peer's.
const QHostAddress otherLoopback(QStringLiteral("127.0.0.2"));
// The .invalid top-level domain is reserved and has no hosts, so looking this name up can only
// fail.
const QString unresolvableName = QStringLiteral("tessaline-test.invalid");
// Name look-ups may need the resolver's own time-outs before they fail.
constexpr int lookupTimeoutMs = 60000;

// All four events of one component, counted.
struct EventSpies
{
    // Each spy connects here, and nothing emitted earlier is counted, so the spies must be built
    // before the socket is told to listen or connect.
    explicit EventSpies(Winsock &socket)
        : connect(&socket, &SocketComponent::ConnectEvent)
        , request(&socket, &SocketComponent::ConnectionRequest)
        , data(&socket, &SocketComponent::DataArrival)
        , close(&socket, &SocketComponent::CloseEvent)
    { }
    // A spy that failed to connect would stay at zero and make every "raised nothing" check pass.
    // The tests therefore verify this before they rely on a count.
    bool isValid() const
    {
        return connect.isValid() && request.isValid() && data.isValid() && close.isValid();
    }
    // Comparing the sum catches events a test does not name: one expected ConnectEvent and a total
    // of 1 means that no other event was raised.
    qsizetype total() const
    {
        return connect.count() + request.count() + data.count() + close.count();
    }

    QSignalSpy connect;
    QSignalSpy request;
    QSignalSpy data;
    QSignalSpy close;
};

// What the arrivals a spy saw carried, joined.
QByteArray receivedBytes(const QSignalSpy &arrivals)
{
    // TCP does not keep the borders between writes, so ten bytes may come as one arrival or as
    // several. Comparing the joined bytes keeps the tests independent of that split.
    QByteArray bytes;
    for (const QList<QVariant> &arguments : arrivals) {
        bytes += arguments.at(0).value<Arrival>().bytes;
    }
    return bytes;
}

QString broadcastOfSomeInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (!entry.broadcast().isNull() && !entry.broadcast().isBroadcast()) {
                return entry.broadcast().toString();
            }
        }
    }
    return {};
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The link helpers are plain private methods, so they are not run as tests themselves.
class tst_Winsock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectRaisesConnectEvent_data();
    void connectRaisesConnectEvent();
    void failedConnectRaisesNothing_data();
    void failedConnectRaisesNothing();
    void connectionRequest_data();
    void connectionRequest();
    void secondPeerIsRefusedWhileOneIsServed();
    void peerCloseComesAfterItsData_data();
    void peerCloseComesAfterItsData();
    void dataBothWays_data();
    void dataBothWays();
    void heldArrivalsStayWhole_data();
    void heldArrivalsStayWhole();
    void holdingArrivalsHoldsThePeerBack_data();
    void holdingArrivalsHoldsThePeerBack();
    void datagramBurstComesInTurns();
    void datagramsAfterABurstStillArrive_data();
    void datagramsAfterABurstStillArrive();
    void udpTakesOnlyItsPeer_data();
    void udpTakesOnlyItsPeer();
    void udpPeerByNameIsLookedUpWithoutBlocking();
    void portInUse_data();
    void portInUse();
    void bindPortText_data();
    void bindPortText();
    void sendRefused_data();
    void sendRefused();
    void sendRefusedWhilePeerDoesNotRead();
    void udpPayloadLimit_data();
    void udpPayloadLimit();
    void closeReleasesThePortAndKeepsSettings_data();
    void closeReleasesThePortAndKeepsSettings();
    void tellsWhatWentOutAndWhatBecameOfTheLink_data();
    void tellsWhatWentOutAndWhatBecameOfTheLink();
    void refusedConnectIsTold();

private:
    void openClientLink(Winsock &socket, QTcpServer &server, QTcpSocket *&peer);
    void openServerLink(Winsock &socket, QTcpSocket &client);
    void openUdpLink(Winsock &socket, QUdpSocket &peer, const QHostAddress &address = loopback);
};

// The component connects to a server of the test; peer is the server's end.
void tst_Winsock::openClientLink(Winsock &socket, QTcpServer &server, QTcpSocket *&peer)
{
    // A caller may pass a server that already listens, as sendRefused does. A second listen() on
    // it would fail, so the call is made only when needed.
    if (!server.isListening()) {
        QVERIFY(server.listen(loopback));
    }
    QVERIFY(socket.setProtocol(SocketComponent::ProtocolTcp));
    QVERIFY(socket.setRemoteHost(QStringLiteral("127.0.0.1")));
    QVERIFY(socket.setRemotePort(server.serverPort()));
    QVERIFY(socket.Connect());
    QTRY_COMPARE(socket.state(), State::Connected);
    // The system completes the handshake before the server object has handled its own event, so
    // the component can be Connected while the server has no pending connection yet.
    QTRY_VERIFY(server.hasPendingConnections());
    // The returned socket is a child of the server and is deleted with it, so the caller must keep
    // the server alive as long as it uses peer.
    peer = server.nextPendingConnection();
}

// The component listens and takes the client the way the window does: Close, then Accept.
void tst_Winsock::openServerLink(Winsock &socket, QTcpSocket &client)
{
    QVERIFY(socket.setProtocol(SocketComponent::ProtocolTcp));
    QVERIFY(socket.setLocalPort(freeTcpPort()));
    QVERIFY(socket.Listen());
    bool accepted = false;
    // The answer has to be given inside the event, because a request nobody accepted there is
    // dropped. Close comes first since Accept returns false while the component is still
    // listening, as the accept-without-close row of connectionRequest shows.
    const auto handler = connect(
        &socket, &SocketComponent::ConnectionRequest, this, [&socket, &accepted](qint32 id) {
            socket.Close();
            accepted = socket.Accept(id);
        });
    client.connectToHost(loopback, quint16(socket.LocalPort()));
    QTRY_COMPARE(socket.state(), State::Connected);
    // The handler writes to accepted, a local of this method, so it must not stay connected once
    // the method has returned.
    disconnect(handler);
    QVERIFY(accepted);
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
}

// The peer binds first: port 0 lets the system pick a port, and that port then becomes the
// component's remote port. The host is set as a numeric address, so no name look-up stands between
// Bind and the first send.
void tst_Winsock::openUdpLink(Winsock &socket, QUdpSocket &peer, const QHostAddress &address)
{
    QVERIFY(peer.bind(address, 0));
    QVERIFY(socket.setProtocol(SocketComponent::ProtocolUdp));
    QVERIFY(socket.setRemoteHost(address.toString()));
    QVERIFY(socket.setRemotePort(peer.localPort()));
    QVERIFY(socket.Bind(QString::number(freeUdpPort())));
    QCOMPARE(socket.state(), State::Bound);
}

void tst_Winsock::connectRaisesConnectEvent_data()
{
    QTest::addColumn<QHostAddress>("serverAddress");
    QTest::addColumn<QString>("remoteHost");

    QTest::newRow("ipv4-address") << loopback << QStringLiteral("127.0.0.1");
    QTest::newRow("ipv6-address") << QHostAddress(QHostAddress::LocalHostIPv6)
                                  << QStringLiteral("::1");
    QTest::newRow("host-name") << loopback << QStringLiteral("localhost");
    QTest::newRow("blanks-around-address") << loopback << QStringLiteral(" 127.0.0.1 ");
}

void tst_Winsock::connectRaisesConnectEvent()
{
    QFETCH(QHostAddress, serverAddress);
    QFETCH(QString, remoteHost);

    QTcpServer server;
    if (!server.listen(serverAddress)) {
        QSKIP("this address family is not available here");
    }
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());

    // No protocol is set in this test: a new component already uses TCP, which
    // failedConnectRaisesNothing also checks through Protocol().
    QVERIFY(socket.setRemoteHost(remoteHost));
    QVERIFY(socket.setRemotePort(server.serverPort()));
    QVERIFY(socket.Connect());
    QTRY_COMPARE_WITH_TIMEOUT(spies.connect.count(), 1, lookupTimeoutMs);
    QCOMPARE(socket.state(), State::Connected);
    QCOMPARE(spies.total(), 1);
    QTRY_VERIFY(server.hasPendingConnections());
    // The setting reads back exactly as it was given. In the blanks row that includes the blanks,
    // so ignoring them for the connect must not alter the stored text.
    QCOMPARE(socket.RemoteHost(), remoteHost);
}

void tst_Winsock::failedConnectRaisesNothing_data()
{
    QTest::addColumn<QString>("remoteHost");
    // Tells which rows need a look-up. Only for those is Connecting asserted right after Connect;
    // for a numeric address the state at that moment is left open.
    QTest::addColumn<bool>("byName");

    QTest::newRow("refused") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("refused-by-name") << QStringLiteral("localhost") << true;
    QTest::newRow("name-not-found") << unresolvableName << true;
}

void tst_Winsock::failedConnectRaisesNothing()
{
    QFETCH(QString, remoteHost);
    QFETCH(bool, byName);

    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());
    QVERIFY(socket.setRemoteHost(remoteHost));
    QVERIFY(socket.setRemotePort(port));

    QVERIFY(socket.Connect());
    if (byName) {
        // Connect came back before the name was looked up: the GUI thread did not wait for it.
        QCOMPARE(socket.state(), State::Connecting);
    }
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), State::Closed, lookupTimeoutMs);
    // A failed connect shows only in the state as far as these four events go. The LinkEvent
    // signal does tell of it, which refusedConnectIsTold covers.
    QCOMPARE(spies.total(), 0);
    QCOMPARE(socket.RemoteHost(), remoteHost);
    QCOMPARE(socket.RemotePort(), int(port));
    QCOMPARE(socket.Protocol(), int(SocketComponent::ProtocolTcp));

    // The user can try again once something listens.
    QTcpServer server;
    QVERIFY(server.listen(loopback));
    // The host is set again because one row left a name that does not resolve. Both settings are
    // accepted, which shows that the failed attempt has left the component closed and open to
    // changes.
    QVERIFY(socket.setRemoteHost(QStringLiteral("127.0.0.1")));
    QVERIFY(socket.setRemotePort(server.serverPort()));
    QVERIFY(socket.Connect());
    // The spy has run since before the first attempt, so a count of 1 also shows that the failed
    // attempt added none.
    QTRY_COMPARE(spies.connect.count(), 1);
}

// What the handler does with a request while the event is being raised. Only closing the listener
// first and then accepting leads to a link.
enum class RequestAnswer { CloseThenAccept, Ignore, AcceptWithoutClose };

void tst_Winsock::connectionRequest_data()
{
    QTest::addColumn<RequestAnswer>("answer");

    QTest::newRow("close-then-accept") << RequestAnswer::CloseThenAccept;
    QTest::newRow("ignored") << RequestAnswer::Ignore;
    QTest::newRow("accept-without-close") << RequestAnswer::AcceptWithoutClose;
}

void tst_Winsock::connectionRequest()
{
    QFETCH(RequestAnswer, answer);

    QList<qint32> ids;
    QList<bool> acceptResults;
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());
    // The lists this handler fills are declared before the socket, so they are destroyed after it
    // and stay valid for as long as it can raise a request.
    connect(&socket, &SocketComponent::ConnectionRequest, &socket, [&](qint32 id) {
        ids.append(id);
        if (answer == RequestAnswer::CloseThenAccept) {
            socket.Close();
        }
        if (answer != RequestAnswer::Ignore) {
            acceptResults.append(socket.Accept(id));
        }
    });
    QVERIFY(socket.setLocalPort(freeTcpPort()));
    QVERIFY(socket.Listen());
    QCOMPARE(socket.state(), State::Listening);
    const quint16 port = quint16(socket.LocalPort());

    QTcpSocket client;
    client.connectToHost(loopback, port);
    QTRY_COMPARE(spies.request.count(), 1);

    if (answer == RequestAnswer::CloseThenAccept) {
        QCOMPARE(acceptResults, QList<bool> { true });
        QCOMPARE(socket.state(), State::Connected);
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);

        QVERIFY(socket.SendData(QByteArray("to client")));
        // Waits for all 9 bytes before reading, because a readAll() after the first piece could
        // return only part of them.
        QTRY_COMPARE(client.bytesAvailable(), qint64(9));
        QCOMPARE(client.readAll(), QByteArray("to client"));
        client.write("to server");
        QTRY_COMPARE(receivedBytes(spies.data), QByteArray("to server"));
        return;
    }

    // An unanswered request is dropped and the listener stays.
    if (answer == RequestAnswer::AcceptWithoutClose) {
        QCOMPARE(acceptResults, QList<bool> { false });
    }
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(socket.state(), State::Listening);
    // The id was good only while its request was being raised. Using it later returns false, and
    // the second client below shows that the listener goes on working.
    QCOMPARE(socket.Accept(ids.first()), false);

    QTcpSocket next;
    next.connectToHost(loopback, port);
    QTRY_COMPARE(spies.request.count(), 2);
    // Each request gets an id of its own, so an answer meant for the dropped client cannot take
    // the new one by mistake.
    QVERIFY(ids.at(1) != ids.at(0));
}

void tst_Winsock::secondPeerIsRefusedWhileOneIsServed()
{
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());
    QTcpSocket first;
    openServerLink(socket, first);
    if (QTest::currentTestFailed()) {
        return;
    }
    // A socket taken from a listener keeps the listener's port, so the first client's peer port is
    // the port the component had listened on.
    const quint16 port = first.peerPort();

    QTcpSocket second;
    QSignalSpy secondError(&second, &QAbstractSocket::errorOccurred);
    QVERIFY(secondError.isValid());
    // Closing the listener before the Accept left nothing listening on that port while the first
    // client is served. The system itself therefore refuses the second one, and the component
    // raises no further request.
    second.connectToHost(loopback, port);
    QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(spies.request.count(), 1);

    // The first peer is still served.
    QVERIFY(socket.SendData(QStringLiteral("still here")));
    QTRY_COMPARE(first.bytesAvailable(), qint64(10));
    QCOMPARE(socket.state(), State::Connected);
}

void tst_Winsock::peerCloseComesAfterItsData_data()
{
    QTest::addColumn<bool>("asServer");

    QTest::newRow("client-link") << false;
    QTest::newRow("server-link") << true;
}

void tst_Winsock::peerCloseComesAfterItsData()
{
    QFETCH(bool, asServer);

    QStringList events;
    QByteArray arrived;
    QByteArray readInCloseHandler;
    State stateInCloseHandler = State::Closed;
    QTcpServer server;
    QTcpSocket client;
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());

    // The server-link row uses the test's own client as peer. In the other row openClientLink
    // replaces the pointer with the server's end of the link.
    QTcpSocket *peer = &client;
    if (asServer) {
        openServerLink(socket, client);
    } else {
        openClientLink(socket, server, peer);
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    connect(&socket, &SocketComponent::DataArrival, &socket, [&](const Arrival &arrival) {
        events.append(QStringLiteral("data"));
        arrived += arrival.bytes;
    });
    // The window closes the socket from inside this event.
    connect(&socket, &SocketComponent::CloseEvent, &socket, [&] {
        events.append(QStringLiteral("close"));
        stateInCloseHandler = socket.state();
        // GetData succeeds in PeerClosed, even with nothing left to read, whereas on a closed
        // socket it returns false. Within this lambda a failed QVERIFY is recorded but leaves only
        // the lambda, so the rest of the test still runs.
        QVERIFY(socket.GetData(readInCloseHandler));
        socket.Close();
    });

    peer->write("last words");
    // Qt sends what was written before it closes the connection, so the close follows the bytes on
    // the wire.
    peer->disconnectFromHost();
    QTRY_COMPARE(spies.close.count(), 1);
    // The data may come in more than one arrival, so only the first and the last event are fixed:
    // whatever lies between, the close comes after the data.
    QCOMPARE(events.first(), QStringLiteral("data"));
    QCOMPARE(events.last(), QStringLiteral("close"));
    QCOMPARE(stateInCloseHandler, State::PeerClosed);
    // Everything came with the arrivals; nothing was left to read.
    QCOMPARE(arrived, QByteArray("last words"));
    QCOMPARE(readInCloseHandler, QByteArray());
    QCOMPARE(socket.state(), State::Closed);
    // ConnectEvent belongs to an outgoing Connect. A link gained through Accept raises none.
    QCOMPARE(spies.connect.count(), asServer ? 0 : 1);
}

void tst_Winsock::dataBothWays_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");

    const QString text = QStringLiteral("中文 ok\r\n");
    // The same string as text, in the bytes expected on the wire: the two Chinese characters take
    // two bytes each and the five others one each, 9 bytes in all.
    const QByteArray textWire = QByteArray::fromHex("d6d0cec4") + QByteArray(" ok\r\n");
    // Holds a zero byte and bytes above 0x7f, so treating the data as a C string or passing it
    // through a text conversion would change it.
    const QByteArray bytes = QByteArray::fromHex("00ff8081d60d0a");

    QTest::newRow("tcp-text") << false << true << text << textWire;
    QTest::newRow("tcp-bytes") << false << false << QString() << bytes;
    QTest::newRow("udp-text") << true << true << text << textWire;
    QTest::newRow("udp-bytes") << true << false << QString() << bytes;
}

void tst_Winsock::dataBothWays()
{
    QFETCH(bool, udp);
    QFETCH(bool, asText);
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);

    QTcpServer server;
    QTcpSocket *tcpPeer = nullptr;
    QUdpSocket udpPeer;
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());
    if (udp) {
        openUdpLink(socket, udpPeer);
    } else {
        openClientLink(socket, server, tcpPeer);
    }
    if (QTest::currentTestFailed()) {
        return;
    }

    // Empty sends succeed and put nothing on the wire.
    QVERIFY(socket.SendData(QByteArray()));
    QVERIFY(socket.SendData(QString()));
    QVERIFY(asText ? socket.SendData(text) : socket.SendData(wire));
    if (udp) {
        QTRY_VERIFY(udpPeer.hasPendingDatagrams());
        // UDP can carry empty datagrams. Had one of the empty sends above gone out, it would be
        // the first one read here and the comparison would fail.
        const QNetworkDatagram datagram = udpPeer.receiveDatagram();
        QCOMPARE(datagram.data(), wire);
        // The datagram leaves from the bound port, where the peer's answer must go.
        QCOMPARE(datagram.senderPort(), int(quint16(socket.LocalPort())));
        QCOMPARE(udpPeer.writeDatagram(wire, loopback, quint16(socket.LocalPort())),
            qint64(wire.size()));
    } else {
        QTRY_COMPARE(tcpPeer->bytesAvailable(), qint64(wire.size()));
        QCOMPARE(tcpPeer->readAll(), wire);
        tcpPeer->write(wire);
    }

    QTRY_COMPARE(receivedBytes(spies.data), wire);
    if (udp) {
        // For UDP an arrival also lists where each datagram starts in its bytes and who sent it,
        // as address and port. A single datagram starts at offset 0.
        const Arrival arrival = spies.data.last().at(0).value<Arrival>();
        QCOMPARE(arrival.datagrams.size(), 1);
        QCOMPARE(arrival.datagrams.first().offset, 0);
        QCOMPARE(arrival.datagrams.first().from,
            QStringLiteral("127.0.0.1:%1").arg(udpPeer.localPort()));
    }
}

void tst_Winsock::heldArrivalsStayWhole_data()
{
    QTest::addColumn<bool>("keptGoBack");
    QTest::addColumn<bool>("keepAll");

    QTest::newRow("kept-held") << false << false;
    // Handed back by one holder while the test still holds them: the bytes held stay.
    QTest::newRow("kept-handed-back-too") << true << false;
    // Nothing comes back, as in a box that keeps megabytes: once no array is ready, arrivals are
    // the socket's own buffers, and each still holds its bytes.
    QTest::newRow("all-kept") << false << true;
}

// A flood comes in arrivals read into arrays the component reuses once they are handed back, as
// a recording does once it has written them. Some arrivals are kept to the end and the rest
// handed back at once: every byte comes in order, no arrival is read into memory a kept one
// holds, and each kept arrival still holds the bytes it came with.
void tst_Winsock::heldArrivalsStayWhole()
{
    QFETCH(bool, keptGoBack);
    QFETCH(bool, keepAll);
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    Winsock socket;
    openClientLink(socket, server, peer);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Where in the stream an arrival began, with its bytes. The copy shares the arrival's memory
    // and so keeps holding it, which is what the test is about.
    struct Kept
    {
        qsizetype offset;
        QByteArray bytes;
    };
    QList<Kept> kept;
    // Addresses only, used for comparing and not for reading. An arrival whose memory is in this
    // set was read into an array that a kept arrival still holds.
    QSet<const char *> keptMemory;
    QByteArray received;
    int reused = 0;
    int intoKept = 0;
    QSet<const char *> seen;
    connect(&socket, &SocketComponent::DataArrival, &socket, [&](const Arrival &arrival) {
        const char *const memory = arrival.bytes.constData();
        intoKept += keptMemory.contains(memory) ? 1 : 0;
        reused += seen.contains(memory) ? 1 : 0;
        seen.insert(memory);
        // Keeps about one arrival for each 128 KiB. The first is kept because 0 <= 0; the second
        // has to wait until received.size() reaches 131072, where 1 * 2 <= 2 holds. The size is
        // taken before this arrival is appended, so it is also the arrival's offset.
        const bool keep = keepAll || kept.size() * 2 <= received.size() / (64 * 1024);
        if (keep) {
            kept.append({ received.size(), arrival.bytes });
            keptMemory.insert(memory);
        }
        // Appends from a pointer and a length so that the bytes are copied. Appending the
        // QByteArray itself to an empty one may share its memory, and received would then be
        // another holder of the first array.
        received.append(arrival.bytes.constData(), arrival.bytes.size());
        if (!keep || keptGoBack) {
            // Makes a second reference to the same memory and hands that over. In the row where
            // kept arrivals go back too, the copy in kept still refers to the array, so it must
            // not be filled again.
            ArrayPool::giveBack(QByteArray(arrival.bytes));
        }
    });

    const QByteArray sent = randomBytes(32 * 1024 * 1024, 11);
    QCOMPARE(peer->write(sent), qint64(sent.size()));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 60000);
    QVERIFY(received == sent);
    // Without enough kept arrivals the checks around this one would prove little.
    QVERIFY(kept.size() > 4);
    QCOMPARE(intoKept, 0);
    // Arrays handed back by their only holder are filled again; those still held are copied.
    QVERIFY(keptGoBack || keepAll || reused > 0);
    for (const Kept &arrival : kept) {
        // Checked after the whole flood, when an array wrongly filled again would hold bytes from
        // a later part of the stream.
        QVERIFY2(arrival.bytes == sent.sliced(arrival.offset, arrival.bytes.size()),
            qPrintable(QStringLiteral("arrival at %1").arg(arrival.offset)));
    }
}

void tst_Winsock::holdingArrivalsHoldsThePeerBack_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("peerCloses");

    // More than the system's buffers hold: the rest waits at the peer.
    QTest::newRow("flood") << qsizetype(32 * 1024 * 1024) << false;
    QTest::newRow("flood-then-close") << qsizetype(32 * 1024 * 1024) << true;
    // All of it, and the close, reach the socket while held: the close waits for the bytes.
    QTest::newRow("a-little-then-close") << qsizetype(64 * 1024) << true;
}

// While arrivals are held the socket reads nothing, so TCP holds the peer back; let go, every
// byte comes, in order, and only then a close.
void tst_Winsock::holdingArrivalsHoldsThePeerBack()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, peerCloses);
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    Winsock socket;
    EventSpies spies(socket);
    QVERIFY(spies.isValid());
    openClientLink(socket, server, peer);
    if (QTest::currentTestFailed()) {
        return;
    }
    QByteArray received;
    // Connected before the hold and before the peer writes, so received.size() == 0 below means
    // that no arrival was raised at all.
    connect(&socket, &SocketComponent::DataArrival, &socket,
        [&](const Arrival &arrival) { received += arrival.bytes; });
    QStringList events;
    connect(&socket, &SocketComponent::DataArrival, &socket,
        [&] { events.append(QStringLiteral("data")); });
    connect(&socket, &SocketComponent::CloseEvent, &socket,
        [&] { events.append(QStringLiteral("close")); });

    socket.HoldArrivals(true);
    const QByteArray sent = randomBytes(size, 12);
    QCOMPARE(peer->write(sent), qint64(sent.size()));
    if (peerCloses) {
        // With bytes still unsent, Qt puts the close off until they have gone out. In the flood
        // row the peer can therefore not finish closing while the component holds it back.
        peer->disconnectFromHost();
    }
    // Gives the bytes, and in the closing rows the close, time to reach this side, so that the
    // zeros below are due to the hold and not to looking too early.
    QTest::qWait(300);
    QCOMPARE(received.size(), 0);
    // For 32 MiB the peer must still have bytes of its own to write. The 64 KiB row is exempt,
    // since the system's buffers may take all of it.
    QVERIFY(size < 1024 * 1024 || peer->bytesToWrite() > 0);
    QCOMPARE(spies.close.count(), 0);

    socket.HoldArrivals(false);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 60000);
    QVERIFY(received == sent);
    if (peerCloses) {
        QTRY_COMPARE(spies.close.count(), 1);
        QCOMPARE(events.last(), QStringLiteral("close"));
    } else {
        // Waits a little, because a close wrongly raised after letting go would come through the
        // event loop and be missed by an immediate check.
        QTest::qWait(50);
        QCOMPARE(spies.close.count(), 0);
        QCOMPARE(socket.state(), State::Connected);
    }
}

// More datagrams wait than one turn of the event loop takes: the rest come in later arrivals,
// none lost and in order.
void tst_Winsock::datagramBurstComesInTurns()
{
    constexpr int datagrams = 1000;
    constexpr int size = 64;
    // The burst must fit the receive buffer, or the kernel drops some for any reader.
    QUdpSocket probe;
    // Binding creates the system socket, which must exist before its buffer size can be set and
    // read.
    QVERIFY(probe.bind(loopback, 0));
    probe.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
    // The system may grant less than was asked for without reporting an error, so the size is read
    // back. The payload is only 1000 * 64 = 64000 bytes, but the kernel may charge more than the
    // payload for each datagram, hence the wide margin.
    if (probe.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt()
        < 2 * 1024 * 1024) {
        QSKIP("the system's receive buffers are too small for the burst");
    }

    QUdpSocket peer;
    Winsock socket;
    openUdpLink(socket, peer);
    if (QTest::currentTestFailed()) {
        return;
    }
    QSignalSpy arrivals(&socket, &SocketComponent::DataArrival);
    QVERIFY(arrivals.isValid());
    QByteArray sent;
    for (int i = 0; i < datagrams; ++i) {
        // Each datagram carries its number, filled up with dots to 64 bytes: datagram 7 is "7" and
        // 63 dots. A lost, doubled or misplaced one therefore shows in the joined bytes.
        const QByteArray datagram = QByteArray::number(i).leftJustified(size, '.');
        // This loop never returns to the event loop, so the datagrams pile up in the component's
        // receive buffer. Only then is there more waiting than one turn takes.
        QCOMPARE(peer.writeDatagram(datagram, loopback, quint16(socket.LocalPort())), qint64(size));
        sent += datagram;
    }
    // Waits for at least the full length; the exact comparison that follows then also catches
    // surplus bytes.
    QTRY_VERIFY_WITH_TIMEOUT(receivedBytes(arrivals).size() >= sent.size(), 10000);
    QCOMPARE(receivedBytes(arrivals), sent);
    QVERIFY(arrivals.count() > 1);
    // Each datagram is marked where it starts, with its sender.
    qsizetype at = 0;
    for (const QList<QVariant> &arguments : std::as_const(arrivals)) {
        const Arrival arrival = arguments.at(0).value<Arrival>();
        // No datagram may be split between two arrivals. An arrival of three has 192 bytes, with
        // offsets 0, 64 and 128, counted from the start of that arrival.
        QCOMPARE(arrival.datagrams.size() * size, arrival.bytes.size());
        for (qsizetype i = 0; i < arrival.datagrams.size(); ++i) {
            QCOMPARE(arrival.datagrams[i].offset, i * size);
            QCOMPARE(
                arrival.datagrams[i].from, QStringLiteral("127.0.0.1:%1").arg(peer.localPort()));
        }
        at += arrival.bytes.size();
    }
    QCOMPARE(at, sent.size());
}

void tst_Winsock::datagramsAfterABurstStillArrive_data()
{
    QTest::addColumn<int>("burst");

    QTest::newRow("1000-datagrams") << 1000;
    QTest::newRow("2500-datagrams") << 2500;
    QTest::newRow("5000-datagrams") << 5000;
}

// A burst far past what one turn of the event loop reads, then single datagrams with the line
// quiet between them: every one is read, the singles as they come.
void tst_Winsock::datagramsAfterABurstStillArrive()
{
    QFETCH(int, burst);

    const DatagramBurst datagrams(burst);
    // The burst is sent in one go before the component reads, so it has to fit into a buffer of
    // the size the component uses.
    if (!datagrams.fitsReceiveBuffer(Winsock::UdpReceiveBuffer)) {
        QSKIP("the system's receive buffers are too small for the burst");
    }
    QUdpSocket peer;
    Winsock socket;
    openUdpLink(socket, peer);
    if (QTest::currentTestFailed()) {
        return;
    }
    QByteArray received;
    connect(&socket, &SocketComponent::DataArrival, &socket,
        [&](const Arrival &arrival) { received += arrival.bytes; });
    const quint16 port = quint16(socket.LocalPort());

    QVERIFY(datagrams.send(peer, port));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), datagrams.bytes().size(), 10000);
    QCOMPARE(received, datagrams.bytes());
    for (int i = 0; i < 5; ++i) {
        // The pause leaves the line quiet, so each single datagram has to wake the reader by
        // itself and cannot ride along with one that came before.
        QTest::qWait(50);
        const QByteArray single = "single " + QByteArray::number(i);
        QCOMPARE(peer.writeDatagram(single, loopback, port), qint64(single.size()));
        QTRY_VERIFY(received.endsWith(single));
    }
    // Each single is 8 bytes, "single " and one digit, so five of them add 40 bytes to the burst.
    // Nothing may come twice.
    QCOMPARE(received.size(), datagrams.bytes().size() + 5 * 8);
}

void tst_Winsock::udpTakesOnlyItsPeer_data()
{
    QTest::addColumn<QString>("remoteHost");
    // Whether a datagram from a host other than the remote one is let through. A single named peer
    // shuts others out, in the IPv4-mapped notation too. A broadcast or multicast address stands
    // for many hosts, none of which sends from that address, so any sender is taken.
    QTest::addColumn<bool>("strayKept");

    QTest::newRow("named-peer") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("named-peer-v4-mapped") << QStringLiteral("::ffff:127.0.0.1") << false;
    QTest::newRow("limited-broadcast") << QStringLiteral("255.255.255.255") << true;
    QTest::newRow("interface-broadcast") << broadcastOfSomeInterface() << true;
    QTest::newRow("multicast") << QStringLiteral("239.255.42.1") << true;
}

void tst_Winsock::udpTakesOnlyItsPeer()
{
    QFETCH(QString, remoteHost);
    QFETCH(bool, strayKept);

    if (remoteHost.isEmpty()) {
        QSKIP("no interface here has a broadcast address");
    }
    QUdpSocket peer;
    QUdpSocket stray;
    QVERIFY(peer.bind(loopback, 0));
    if (!stray.bind(otherLoopback, 0)) {
        QSKIP("127.0.0.2 is not routed to the loopback interface here");
    }
    QByteArray received;
    Winsock socket;
    QSignalSpy arrivals(&socket, &SocketComponent::DataArrival);
    QVERIFY(arrivals.isValid());
    connect(&socket, &SocketComponent::DataArrival, &socket,
        [&](const Arrival &arrival) { received += arrival.bytes; });
    QVERIFY(socket.setProtocol(SocketComponent::ProtocolUdp));
    QVERIFY(socket.setRemoteHost(remoteHost));
    QVERIFY(socket.setRemotePort(peer.localPort()));
    QVERIFY(socket.Bind(QString::number(freeUdpPort())));

    // The stray goes first, so once the peer's datagram is in, the stray has been dealt with.
    const quint16 port = quint16(socket.LocalPort());
    QCOMPARE(stray.writeDatagram("stray", loopback, port), qint64(5));
    QCOMPARE(peer.writeDatagram("peer", loopback, port), qint64(4));
    QTRY_VERIFY(received.endsWith("peer"));
    QCOMPARE(received, strayKept ? QByteArray("straypeer") : QByteArray("peer"));
    if (!strayKept) {
        // The dropped datagram must not raise an empty arrival either. Where the stray is kept,
        // the two datagrams may come in one arrival or in two, so the count is left open there.
        QCOMPARE(arrivals.count(), 1);
    }
}

void tst_Winsock::udpPeerByNameIsLookedUpWithoutBlocking()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(loopback, 0));
    Winsock socket;
    QSignalSpy arrivals(&socket, &SocketComponent::DataArrival);
    QVERIFY(arrivals.isValid());
    QVERIFY(socket.setProtocol(SocketComponent::ProtocolUdp));
    QVERIFY(socket.setRemoteHost(QStringLiteral("localhost")));
    QVERIFY(socket.setRemotePort(peer.localPort()));
    QVERIFY(socket.Bind(QString::number(freeUdpPort())));

    // Bind came back before the name was looked up, so there is nobody to send to yet.
    QVERIFY(!socket.SendData(QByteArray("early")));
    // The macro evaluates its expression again and again until it is true, so SendData itself is
    // the test for a finished look-up. More than one "hello" may go out this way; only the first
    // is read below, so extra ones do no harm.
    QTRY_VERIFY_WITH_TIMEOUT(socket.SendData(QByteArray("hello")), lookupTimeoutMs);
    QTRY_VERIFY(peer.hasPendingDatagrams());
    QCOMPARE(peer.receiveDatagram().data(), QByteArray("hello"));

    QCOMPARE(peer.writeDatagram("reply", loopback, quint16(socket.LocalPort())), qint64(5));
    QTRY_COMPARE(arrivals.count(), 1);
    QCOMPARE(receivedBytes(arrivals), QByteArray("reply"));
}

// Who has the port first. The shared kind allows others to join it, and the component must treat
// even such a port as taken.
enum class Holder { TcpOnLoopback, TcpOnAny, SharedUdpOnLoopback, UdpOnAny, OurListener, OurUdp };
// Who tries for the port second. The last one turns the roles round: another socket willing to
// share asks for a port the component holds.
enum class Contender { OurListen, OurBind, SharedUdpOnAny };

void tst_Winsock::portInUse_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<Contender>("contender");

    QTest::newRow("listen-tcp-on-loopback") << Holder::TcpOnLoopback << Contender::OurListen;
    QTest::newRow("listen-tcp-on-any") << Holder::TcpOnAny << Contender::OurListen;
    QTest::newRow("listen-second-component") << Holder::OurListener << Contender::OurListen;
    QTest::newRow("bind-shared-udp-on-loopback")
        << Holder::SharedUdpOnLoopback << Contender::OurBind;
    QTest::newRow("bind-udp-on-any") << Holder::UdpOnAny << Contender::OurBind;
    QTest::newRow("bind-second-component") << Holder::OurUdp << Contender::OurBind;
    QTest::newRow("other-program-binds-our-port") << Holder::OurUdp << Contender::SharedUdpOnAny;
}

void tst_Winsock::portInUse()
{
    QFETCH(Holder, holder);
    QFETCH(Contender, contender);

    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    Winsock ourHolder;
    // Every case below must set this to the port its holder got; 0 would ask for any free port and
    // the contender would succeed. The check after the switch guards against that.
    quint16 port = 0;
    switch (holder) {
    case Holder::TcpOnLoopback:
    case Holder::TcpOnAny:
        // A port can be taken on one address only or on all of them. The component's Listen has to
        // fail in both cases.
        QVERIFY(tcpHolder.listen(
            holder == Holder::TcpOnAny ? QHostAddress(QHostAddress::Any) : loopback));
        port = tcpHolder.serverPort();
        break;
    case Holder::SharedUdpOnLoopback:
        QVERIFY(udpHolder.bind(
            loopback, 0, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        port = udpHolder.localPort();
        break;
    case Holder::UdpOnAny:
        QVERIFY(udpHolder.bind(QHostAddress::Any, 0));
        port = udpHolder.localPort();
        break;
    case Holder::OurListener:
        QVERIFY(ourHolder.setLocalPort(freeTcpPort()));
        QVERIFY(ourHolder.Listen());
        port = quint16(ourHolder.LocalPort());
        break;
    case Holder::OurUdp:
        QVERIFY(ourHolder.setProtocol(SocketComponent::ProtocolUdp));
        QVERIFY(ourHolder.Bind(QString::number(freeUdpPort())));
        port = quint16(ourHolder.LocalPort());
        break;
    }
    QVERIFY(port != 0);

    Winsock socket;
    switch (contender) {
    case Contender::OurListen:
        QVERIFY(socket.setLocalPort(port));
        QVERIFY(!socket.Listen());
        QCOMPARE(socket.state(), State::Closed);
        break;
    case Contender::OurBind:
        QVERIFY(socket.setProtocol(SocketComponent::ProtocolUdp));
        QVERIFY(!socket.Bind(QString::number(port)));
        QCOMPARE(socket.state(), State::Closed);
        break;
    case Contender::SharedUdpOnAny: {
        QUdpSocket other;
        // The offer to share is no use unless both sides make it, so the port the component has
        // bound stays its own.
        QVERIFY(!other.bind(QHostAddress::Any, port,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        break;
    }
    }
}

void tst_Winsock::bindPortText_data()
{
    QTest::addColumn<QString>("pattern"); // %1 stands for a free port
    QTest::addColumn<bool>("binds");

    QTest::newRow("plain-number") << QStringLiteral("%1") << true;
    QTest::newRow("blanks-around") << QStringLiteral("  %1 ") << true;
    // For port 5000 the text becomes "5000.4", and 5000 is what must be bound.
    QTest::newRow("fraction-rounds-to-nearest") << QStringLiteral("%1.4") << true;
    QTest::newRow("not-a-number") << QStringLiteral("port %1") << false;
    QTest::newRow("empty") << QString() << false;
    // Cut down to 16 bits, -1 would turn into 65535 and the 65536 of the next row into 0, which
    // means any free port. Both have to be refused and not wrapped.
    QTest::newRow("negative") << QStringLiteral("-1") << false;
    QTest::newRow("above-range") << QStringLiteral("65536") << false;
}

void tst_Winsock::bindPortText()
{
    QFETCH(QString, pattern);
    QFETCH(bool, binds);

    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    Winsock socket;
    QVERIFY(socket.setProtocol(SocketComponent::ProtocolUdp));
    // Only patterns with a place for the port go through arg(); the others are used as they stand,
    // since arg() would warn about the missing marker.
    const QString text = pattern.contains(QStringLiteral("%1")) ? pattern.arg(port) : pattern;

    QCOMPARE(socket.Bind(text), binds);
    if (binds) {
        QCOMPARE(socket.state(), State::Bound);
        // Shows that the port named in the text was bound and not one the system picked.
        QCOMPARE(socket.LocalPort(), int(port));
    } else {
        QCOMPARE(socket.state(), State::Closed);
    }
}

// Ways in which a component has nobody it can send to. sendRefused brings the socket into each of
// them before it tries.
enum class LinkState { Closed, Listening, Connecting, PeerClosed, UdpNameNotFound, UdpNoPort };

void tst_Winsock::sendRefused_data()
{
    QTest::addColumn<LinkState>("link");

    QTest::newRow("closed") << LinkState::Closed;
    QTest::newRow("listening") << LinkState::Listening;
    QTest::newRow("connecting") << LinkState::Connecting;
    QTest::newRow("peer-closed") << LinkState::PeerClosed;
    QTest::newRow("udp-peer-name-not-found") << LinkState::UdpNameNotFound;
    QTest::newRow("udp-remote-port-zero") << LinkState::UdpNoPort;
}

void tst_Winsock::sendRefused()
{
    QFETCH(LinkState, link);

    QTcpServer server;
    QVERIFY(server.listen(loopback));
    QTcpSocket *peer = nullptr;
    Winsock socket;
    switch (link) {
    case LinkState::Closed:
        break;
    case LinkState::Listening:
        QVERIFY(socket.setLocalPort(freeTcpPort()));
        QVERIFY(socket.Listen());
        break;
    case LinkState::Connecting:
        // A name, not an address: Connect returns before the look-up is done, so the state is
        // certain to be Connecting. The event loop does not run between here and the sends, so it
        // stays that way.
        QVERIFY(socket.setRemoteHost(QStringLiteral("localhost")));
        QVERIFY(socket.setRemotePort(server.serverPort()));
        QVERIFY(socket.Connect());
        QCOMPARE(socket.state(), State::Connecting);
        break;
    case LinkState::PeerClosed:
        openClientLink(socket, server, peer);
        if (QTest::currentTestFailed()) {
            return;
        }
        peer->disconnectFromHost();
        QTRY_COMPARE(socket.state(), State::PeerClosed);
        break;
    case LinkState::UdpNameNotFound:
    case LinkState::UdpNoPort:
        QVERIFY(socket.setProtocol(SocketComponent::ProtocolUdp));
        QVERIFY(socket.setRemoteHost(
            link == LinkState::UdpNoPort ? QStringLiteral("127.0.0.1") : unresolvableName));
        // In the name row the server's port merely serves as a valid number, so the host is all
        // that is missing. In the other row the address is good and port 0 is the only obstacle.
        QVERIFY(socket.setRemotePort(link == LinkState::UdpNoPort ? 0 : server.serverPort()));
        QVERIFY(socket.Bind(QString::number(freeUdpPort())));
        break;
    }

    QVERIFY(!socket.SendData(QByteArray("bytes")));
    QVERIFY(!socket.SendData(QStringLiteral("文字")));
    // An empty send fails here too, although dataBothWays shows it succeeding on an open link: the
    // state of the link counts before the size of the data.
    QVERIFY(!socket.SendData(QByteArray()));
}

void tst_Winsock::sendRefusedWhilePeerDoesNotRead()
{
    // A listener that never takes its connection: the system accepts it and buffers for it
    // until its buffers are full, and then nothing more drains from the component.
    QTcpServer server;
    QVERIFY(server.listen(loopback));
    server.pauseAccepting();
    Winsock socket;
    QSignalSpy connected(&socket, &SocketComponent::ConnectEvent);
    QVERIFY(connected.isValid());
    QVERIFY(socket.setRemoteHost(QStringLiteral("127.0.0.1")));
    QVERIFY(socket.setRemotePort(server.serverPort()));
    QVERIFY(socket.Connect());
    QTRY_COMPARE(connected.count(), 1);

    const QByteArray chunk(64 * 1024, 'x');
    // The size cap, 4096 chunks of 64 KiB, and the time limit make a component that never refuses
    // fail the test instead of filling the memory or running for ever.
    constexpr qint64 cap = 256 * 1024 * 1024;
    qint64 accepted = 0;
    bool refused = false;
    QElapsedTimer elapsed;
    elapsed.start();
    while (accepted < cap && elapsed.elapsed() < 20000) {
        if (!socket.SendData(chunk)) {
            refused = true;
            break;
        }
        accepted += chunk.size();
        // Gives the component a chance to pass waiting bytes to the system. Without it the bytes
        // would pile up in the component, and the refusal would come before the system's buffers
        // were full.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY2(refused, qPrintable(QStringLiteral("%1 bytes accepted").arg(accepted)));
    // More was taken in all than may wait at one time, since part of it had moved on to the
    // system's buffers.
    QVERIFY(accepted > Winsock::MaxWaitingToSend);
    // Even one byte is refused, so it was not the size of the chunk that mattered. The refusal
    // does not end the link, as the state shows.
    QVERIFY(!socket.SendData(QByteArray("x")));
    QCOMPARE(socket.state(), State::Connected);
}

void tst_Winsock::udpPayloadLimit_data()
{
    QTest::addColumn<QHostAddress>("peerAddress");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sent");

    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    QTest::newRow("largest-datagram") << loopback << int(Winsock::MaxDatagramSize) << true;
    QTest::newRow("one-byte-too-many") << loopback << int(Winsock::MaxDatagramSize + 1) << false;
    // IPv6 itself would carry it, so only the component's own limit refuses it.
    QTest::newRow("one-byte-too-many-to-ipv6") << v6 << int(Winsock::MaxDatagramSize + 1) << false;
}

void tst_Winsock::udpPayloadLimit()
{
    QFETCH(QHostAddress, peerAddress);
    QFETCH(int, size);
    QFETCH(bool, sent);

    QUdpSocket peer;
    Winsock socket;
    openUdpLink(socket, peer, peerAddress);
    if (QTest::currentTestFailed()) {
        return;
    }

    QCOMPARE(socket.SendData(QByteArray(size, 'u')), sent);
    // A marker after it shows what, if anything, went out before.
    QVERIFY(socket.SendData(QByteArray("end")));
    QTRY_VERIFY(peer.hasPendingDatagrams());
    if (sent) {
        // Leaves room for one byte more than expected, so a longer datagram shows up as a wrong
        // size and is not cut down to the right one.
        QCOMPARE(peer.receiveDatagram(size + 1).data().size(), size);
        QTRY_VERIFY(peer.hasPendingDatagrams());
    }
    QCOMPARE(peer.receiveDatagram().data(), QByteArray("end"));
}

void tst_Winsock::closeReleasesThePortAndKeepsSettings_data()
{
    QTest::addColumn<bool>("udp");

    QTest::newRow("tcp-listener") << false;
    QTest::newRow("udp-socket") << true;
}

void tst_Winsock::closeReleasesThePortAndKeepsSettings()
{
    QFETCH(bool, udp);

    const quint16 port = udp ? freeUdpPort() : freeTcpPort();
    QVERIFY(port != 0);
    const int protocol = udp ? SocketComponent::ProtocolUdp : SocketComponent::ProtocolTcp;
    Winsock socket;
    QVERIFY(socket.setProtocol(protocol));
    QVERIFY(socket.setLocalPort(port));
    QVERIFY(udp ? socket.Bind(QString::number(port)) : socket.Listen());

    // Settings stay put while the socket is open.
    QVERIFY(!socket.setProtocol(1 - protocol));
    QVERIFY(!socket.setLocalPort(port + 1));

    QVERIFY(socket.Close());
    QCOMPARE(socket.state(), State::Closed);
    // Closing a closed socket succeeds and changes nothing, so callers need not check the state
    // first.
    QVERIFY(socket.Close());
    QCOMPARE(socket.LocalPort(), int(port));
    QCOMPARE(socket.Protocol(), protocol);
    QByteArray untouched("untouched");
    // On a closed socket GetData returns false and leaves the caller's array as it was, without
    // clearing it.
    QVERIFY(!socket.GetData(untouched));
    QCOMPARE(untouched, QByteArray("untouched"));

    if (udp) {
        QUdpSocket other;
        // Asks for the port on every address and without sharing, so this fails if the component
        // still holds it on any of them.
        QVERIFY(other.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress));
    } else {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, port));
    }
}

enum class LinkMode { Client, Server, Udp };
Q_DECLARE_METATYPE(LinkMode)

void tst_Winsock::tellsWhatWentOutAndWhatBecameOfTheLink_data()
{
    QTest::addColumn<LinkMode>("mode");
    QTest::newRow("client") << LinkMode::Client;
    QTest::newRow("server") << LinkMode::Server;
    QTest::newRow("udp") << LinkMode::Udp;
}

void tst_Winsock::tellsWhatWentOutAndWhatBecameOfTheLink()
{
    QFETCH(LinkMode, mode);

    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *tcpPeer = &client;
    QUdpSocket udpPeer;
    Winsock socket;
    // Both spies start before the link is opened, because the lines about listening, binding and
    // connecting belong to the expected list.
    QSignalSpy sent(&socket, &SocketComponent::Sent);
    QSignalSpy events(&socket, &SocketComponent::LinkEvent);
    QVERIFY(sent.isValid());
    QVERIFY(events.isValid());
    QStringList expected;
    if (mode == LinkMode::Client) {
        openClientLink(socket, server, tcpPeer);
        expected << QStringLiteral("connected 127.0.0.1:%1").arg(server.serverPort());
    } else if (mode == LinkMode::Server) {
        openServerLink(socket, client);
        // Listened on the port the system chose, closed the listener, took the client.
        QCOMPARE(events.size(), 3);
        QVERIFY(events.at(0).at(0).toString().startsWith(u"listening on port "));
        // The helper picks the listening port itself, so the told line is checked for its
        // beginning and then taken over as expected. The client's local port is the remote port as
        // the component sees it.
        expected << events.at(0).at(0).toString() << QStringLiteral("closed")
                 << QStringLiteral("connected 127.0.0.1:%1").arg(client.localPort());
    } else {
        openUdpLink(socket, udpPeer);
        expected << QStringLiteral("bound to port %1").arg(quint16(socket.LocalPort()));
    }
    if (QTest::currentTestFailed()) {
        return;
    }

    QVERIFY(socket.SendData(QByteArray("one")));
    QVERIFY(socket.SendData(QStringLiteral("二")));
    QVERIFY(socket.SendData(QByteArray()));
    if (mode == LinkMode::Udp) {
        // A refused send must not be reported as sent. Together with the empty send above, it is
        // why only two reports are expected from four or five calls.
        QVERIFY(!socket.SendData(QByteArray(Winsock::MaxDatagramSize + 1, 'x')));
    }
    // A TCP send is told once the system has taken it.
    QTRY_COMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray("one"));
    // Text is reported as the encoded bytes that went out, not as the text handed in.
    QCOMPARE(sent.at(1).at(0).toByteArray(), NarrowCodec::encode(u"二"));

    if (mode != LinkMode::Udp) {
        tcpPeer->disconnectFromHost();
        QTRY_COMPARE(socket.state(), State::PeerClosed);
        expected << QStringLiteral("peer gone");
    }
    QVERIFY(socket.Close());
    // The second Close succeeds but must tell nothing, so "closed" is added only once. For the
    // server link the whole list is: listening, closed, connected, peer gone, closed.
    QVERIFY(socket.Close());
    expected << QStringLiteral("closed");
    QStringList told;
    for (const QList<QVariant> &arguments : std::as_const(events)) {
        told << arguments.at(0).toString();
    }
    QCOMPARE(told, expected);
}

void tst_Winsock::refusedConnectIsTold()
{
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    Winsock socket;
    QSignalSpy events(&socket, &SocketComponent::LinkEvent);
    QVERIFY(events.isValid());
    QVERIFY(socket.setRemoteHost(QStringLiteral("127.0.0.1")));
    QVERIFY(socket.setRemotePort(port));
    QVERIFY(socket.Connect());
    QTRY_COMPARE(socket.state(), State::Closed);
    QCOMPARE(events.size(), 1);
    const QString told = events.at(0).at(0).toString();
    // Checks only up to the colon after the port. What follows must not be compared word for word,
    // since a reason given by the system can differ between platforms and languages.
    QVERIFY2(told.startsWith(QStringLiteral("refused 127.0.0.1:%1: ").arg(port)), qPrintable(told));
}

// Supplies a main() with a QCoreApplication, whose event loop the sockets need, and without a GUI.
// The generated moc code is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_Winsock)
#include "tst_winsock.moc"
