#include "components/Winsock.h"

#include "payload/NumberText.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Datagrams taken per turn of the event loop; a sender at full speed would otherwise keep the
// read going for as long as it sends, and the window would freeze meanwhile.
constexpr int datagramsPerTurn = 256;

bool isPortNumber(int port)
{
    return port >= 0 && port <= 65535;
}

// A dual-stack socket reports IPv4 senders as ::ffff:a.b.c.d.
QHostAddress folded(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// As a person writes it: IPv6 addresses in brackets.
QString senderText(const QHostAddress &sender, quint16 port)
{
    const QHostAddress from = folded(sender);
    const QString address = from.toString();
    return (from.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address + u']' : address)
        + u':' + QString::number(port);
}

bool reachesEveryone(const QHostAddress &address)
{
    if (address.isBroadcast() || address.isMulticast()) {
        return true;
    }
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (!entry.broadcast().isNull() && entry.broadcast() == address) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

Winsock::Winsock(QObject *parent)
    : SocketComponent(parent)
{ }

Winsock::~Winsock()
{
    // Whoever would hear of them may be gone already.
    m_unsent.end();
    Close();
    for (QTcpSocket *peer : std::as_const(m_pendingPeers)) {
        peer->abort();
    }
}

bool Winsock::setProtocol(int protocol)
{
    if (m_state != State::Closed || (protocol != ProtocolTcp && protocol != ProtocolUdp)) {
        return false;
    }
    m_protocol = protocol;
    return true;
}

bool Winsock::setRemoteHost(const QString &host)
{
    m_remoteHost = host;
    if (m_state == State::Bound) {
        lookUpPeer();
    }
    return true;
}

bool Winsock::setRemotePort(int port)
{
    if (!isPortNumber(port)) {
        return false;
    }
    m_remotePort = port;
    return true;
}

bool Winsock::setLocalPort(int port)
{
    if (m_state != State::Closed || !isPortNumber(port)) {
        return false;
    }
    m_localPort = port;
    return true;
}

bool Winsock::Close()
{
    const bool wasOpen = m_state != State::Closed && m_state != State::Connecting;
    const PendingSends::Ending unsent = m_unsent.end();
    ++m_session;
    // Close may run inside a signal of any of these sockets, so they are only scheduled for
    // deletion, and cut off first so nothing more reaches this object.
    if (m_tcp) {
        m_tcp->disconnect(this);
        m_tcp->abort();
        m_tcp->deleteLater();
        m_tcp = nullptr;
    }
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (m_udp) {
        m_udp->disconnect(this);
        m_udp->close();
        m_udp->deleteLater();
        m_udp = nullptr;
    }
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    ++m_lookupTicket;
    setPeer({});
    m_codec.reset();
    m_closeHeld = false;
    m_state = State::Closed;
    tellUnsent(unsent);
    if (wasOpen) {
        Q_EMIT LinkEvent(QStringLiteral("closed"));
    }
    // m_pendingPeers is left alone: a peer whose request is being raised must outlive the
    // Close that its handler calls before Accept.
    return true;
}

bool Winsock::Connect()
{
    const QString host = m_remoteHost.trimmed();
    if (m_state != State::Closed || m_protocol != ProtocolTcp || host.isEmpty()
        || m_remotePort < 1) {
        return false;
    }
    auto *socket = new QTcpSocket(this);
    ++m_session;
    adoptTcpSocket(socket);
    m_state = State::Connecting;
    // Host names are looked up off the GUI thread; a failure may already arrive in here.
    socket->connectToHost(host, static_cast<quint16>(m_remotePort));
    return true;
}

bool Winsock::Listen()
{
    if (m_state != State::Closed || m_protocol != ProtocolTcp) {
        return false;
    }
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::Any, static_cast<quint16>(m_localPort))) {
        Q_EMIT LinkEvent(QStringLiteral("refused listening on port %1: %2")
                             .arg(m_localPort)
                             .arg(server->errorString()));
        delete server;
        return false;
    }
    ++m_session;
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &Winsock::onPendingPeers);
    m_state = State::Listening;
    Q_EMIT LinkEvent(QStringLiteral("listening on port %1").arg(server->serverPort()));
    return true;
}

bool Winsock::Accept(qint32 requestID)
{
    if (m_state != State::Closed || m_protocol != ProtocolTcp) {
        return false;
    }
    QTcpSocket *peer = m_pendingPeers.take(requestID);
    if (!peer) {
        return false;
    }
    ++m_session;
    adoptTcpSocket(peer);
    m_state = State::Connected;
    Q_EMIT LinkEvent(
        QStringLiteral("connected ") + senderText(peer->peerAddress(), peer->peerPort()));
    if (peer->bytesAvailable() > 0) {
        queueDataArrival();
    }
    if (peer->state() != QAbstractSocket::ConnectedState) {
        m_state = State::PeerClosed;
        queueCloseEvent();
    }
    return true;
}

bool Winsock::Bind(const QString &localPort)
{
    if (m_state != State::Closed || m_protocol != ProtocolUdp) {
        return false;
    }
    const std::optional<qint32> port = WholeNumberFromText(localPort);
    if (!port || !isPortNumber(*port)) {
        return false;
    }
    auto *socket = new QUdpSocket(this);
    // Not shared: a second socket on this port, ours or another program's, must fail to bind.
    if (!socket->bind(
            QHostAddress::Any, static_cast<quint16>(*port), QAbstractSocket::DontShareAddress)) {
        Q_EMIT LinkEvent(
            QStringLiteral("refused port %1: %2").arg(*port).arg(socket->errorString()));
        delete socket;
        return false;
    }
    // A window pauses to paint; the kernel's default buffer holds only a few hundred small
    // datagrams, which a sender at full speed fills in a fraction of a millisecond. The system
    // caps what is asked at its own maximum.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, UdpReceiveBuffer);
    ++m_session;
    m_udp = socket;
    m_localPort = *port;
    connect(socket, &QUdpSocket::readyRead, this, &Winsock::onDatagrams);
    m_state = State::Bound;
    Q_EMIT LinkEvent(QStringLiteral("bound to port %1").arg(socket->localPort()));
    lookUpPeer();
    return true;
}

bool Winsock::SendData(const QByteArray &bytes)
{
    if (m_state == State::Connected && m_tcp) {
        if (m_tcp->bytesToWrite() > MaxWaitingToSend) {
            return false;
        }
        if (bytes.isEmpty()) {
            return true;
        }
        if (m_tcp->write(bytes) != bytes.size()) {
            return false;
        }
        // Raised as Sent once the system takes it, so a close before that does not claim it.
        m_unsent.add(bytes);
        return true;
    }
    if (m_state == State::Bound && m_udp) {
        if (m_sendAddress.isNull() || m_remotePort < 1 || bytes.size() > MaxDatagramSize) {
            return false;
        }
        if (bytes.isEmpty()) {
            return true;
        }
        // The system takes a datagram whole or not at all.
        if (m_udp->writeDatagram(bytes, m_sendAddress, static_cast<quint16>(m_remotePort))
            != bytes.size()) {
            return false;
        }
        Q_EMIT Sent(bytes);
        return true;
    }
    return false;
}

bool Winsock::SendData(const QString &text)
{
    return SendData(NarrowCodec::encode(text));
}

bool Winsock::GetData(QByteArray &bytes)
{
    if (m_state == State::Closed) {
        return false;
    }
    // Bytes the decoder held back after a text read come first.
    bytes = m_codec.takePending() + takeFromLink();
    return true;
}

bool Winsock::GetData(QString &text)
{
    if (m_state == State::Closed) {
        return false;
    }
    text = m_codec.decode(takeFromLink());
    return true;
}

void Winsock::HoldArrivals(bool hold)
{
    if (hold == m_holding) {
        return;
    }
    m_holding = hold;
    // Bytes that came meanwhile wait in the socket, which raises nothing more for them.
    if (!hold && m_tcp) {
        queueDataArrival();
        if (std::exchange(m_closeHeld, false)) {
            queueCloseEvent();
        }
    }
}

void Winsock::adoptTcpSocket(QTcpSocket *socket)
{
    socket->setParent(this);
    m_tcp = socket;
    socket->setReadBufferSize(MaxTcpArrival);
    m_tcpArrivals.prime(ReadyTcpArrivals);
    connect(socket, &QTcpSocket::connected, this, &Winsock::onTcpConnected);
    connect(socket, &QTcpSocket::readyRead, this, &Winsock::onTcpReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this,
        [this, socket](qint64 written) { Q_EMIT SendProgress(written, socket->bytesToWrite()); });
    // Unlike bytesWritten, raised for every write, also one made inside a bytesWritten handler.
    connect(socket, &QTcpSocket::channelBytesWritten, this,
        [this](int, qint64 written) { onTcpWritten(written); });
    // A failed attempt and a lost link both end in the unconnected state; Qt emits the error
    // and the state change in either order, so both are watched.
    connect(socket, &QTcpSocket::stateChanged, this, &Winsock::onTcpMaybeDown);
    connect(socket, &QTcpSocket::errorOccurred, this, &Winsock::onTcpMaybeDown);
}

void Winsock::onTcpConnected()
{
    if (m_state != State::Connecting) {
        return;
    }
    m_state = State::Connected;
    Q_EMIT LinkEvent(
        QStringLiteral("connected ") + senderText(m_tcp->peerAddress(), m_tcp->peerPort()));
    Q_EMIT ConnectEvent();
}

void Winsock::onTcpMaybeDown()
{
    if (!m_tcp || m_tcp->state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    if (m_state == State::Connecting) {
        // Refused, not found or timed out: the caller hears nothing and may try again.
        Q_EMIT LinkEvent(QStringLiteral("refused %1:%2: %3")
                             .arg(m_remoteHost.trimmed())
                             .arg(m_remotePort)
                             .arg(m_tcp->errorString()));
        Close();
    } else if (m_state == State::Connected) {
        // The socket stays open for reading: what came before the close is still waiting.
        m_state = State::PeerClosed;
        Q_EMIT LinkEvent(QStringLiteral("peer gone"));
        queueCloseEvent();
    }
}

void Winsock::onTcpReadyRead()
{
    const qint64 available = m_tcp && !m_holding ? m_tcp->bytesAvailable() : 0;
    if (available <= 0) {
        return;
    }
    const bool intoKept = available <= m_tcpArrivals.capacity()
        && (available < OwnBufferTcpArrival || m_tcpArrivals.ready() > 0);
    QByteArray bytes = intoKept ? m_tcpArrivals.filled(available,
                           [this](char *data, qint64 size) { return m_tcp->read(data, size); })
                                : m_tcp->read(available);
    if (!bytes.isEmpty()) {
        Q_EMIT DataArrival(Arrival { std::move(bytes), {} });
    }
}

void Winsock::onTcpWritten(qint64 bytes)
{
    const QList<QByteArray> gone = m_unsent.take(bytes);
    for (const QByteArray &send : gone) {
        Q_EMIT Sent(send);
    }
}

void Winsock::tellUnsent(const PendingSends::Ending &ending)
{
    if (!ending.went.isEmpty()) {
        Q_EMIT Sent(ending.went);
    }
    if (ending.dropped > 0) {
        Q_EMIT LinkEvent(QStringLiteral("dropped %1 unsent").arg(ending.dropped));
        Q_EMIT Unsent(ending.dropped);
    }
}

void Winsock::onPendingPeers()
{
    const quint64 session = m_session;
    while (session == m_session && m_server && m_server->hasPendingConnections()) {
        QTcpSocket *peer = m_server->nextPendingConnection();
        // Off the listener, so closing the listener in the handler leaves the peer alive.
        peer->setParent(this);
        m_lastRequestId = m_lastRequestId >= quint32(std::numeric_limits<qint32>::max())
            ? 1
            : m_lastRequestId + 1;
        const auto id = static_cast<qint32>(m_lastRequestId);
        m_pendingPeers.insert(id, peer);
        Q_EMIT ConnectionRequest(id);
        if (QTcpSocket *unanswered = m_pendingPeers.take(id)) {
            unanswered->abort();
            unanswered->deleteLater();
        }
    }
}

void Winsock::onDatagrams()
{
    // After a readyRead, Qt reports no further datagram until one has been read: a readyRead
    // left without a read (nothing waited any more, or the system's readiness was spurious)
    // silences the socket for good. So each readyRead reads at least once, and reading happens
    // nowhere else. Datagrams a turn leaves raise readyRead again on the next turn of the event
    // loop, after whatever else waits.
    Arrival arrival;
    // A peer mostly sends from one place; its text is made once per turn.
    QHostAddress lastSender;
    quint16 lastPort = 0;
    QString lastFrom;
    for (int taken = 0; taken < datagramsPerTurn && m_udp; ++taken) {
        if (taken > 0 && !m_udp->hasPendingDatagrams()) {
            break;
        }
        // Read straight into one buffer: asking each datagram's size first costs a system call.
        char buffer[MaxDatagramSize + 1];
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = m_udp->readDatagram(buffer, sizeof buffer, &sender, &senderPort);
        if (size < 0) {
            break;
        }
        if (!takesDatagramFrom(sender)) {
            continue;
        }
        if (lastFrom.isEmpty() || sender != lastSender || senderPort != lastPort) {
            lastSender = sender;
            lastPort = senderPort;
            lastFrom = senderText(sender, senderPort);
        }
        arrival.datagrams.append({ arrival.bytes.size(), lastFrom });
        arrival.bytes.append(buffer, size);
    }
    if (!arrival.bytes.isEmpty()) {
        Q_EMIT DataArrival(arrival);
    }
}

void Winsock::lookUpPeer()
{
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    const quint64 ticket = ++m_lookupTicket;
    setPeer({});
    const QString host = m_remoteHost.trimmed();
    if (host.isEmpty()) {
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        setPeer({ literal });
        return;
    }
    m_lookupId = QHostInfo::lookupHost(host, this, [this, ticket](const QHostInfo &info) {
        if (ticket == m_lookupTicket) {
            m_lookupId = -1;
            onPeerLookedUp(info);
        }
    });
}

void Winsock::onPeerLookedUp(const QHostInfo &info)
{
    if (m_state == State::Bound && info.error() == QHostInfo::NoError) {
        setPeer(info.addresses());
    }
}

void Winsock::setPeer(const QList<QHostAddress> &addresses)
{
    m_peerAddresses.clear();
    for (const QHostAddress &address : addresses) {
        m_peerAddresses.append(folded(address));
    }
    // Most UDP peers listen on IPv4, so a name with both kinds of address is sent to over IPv4.
    const auto v4 = std::find_if(m_peerAddresses.cbegin(), m_peerAddresses.cend(),
        [](const QHostAddress &a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
    m_sendAddress = v4 != m_peerAddresses.cend() ? *v4
        : m_peerAddresses.isEmpty()              ? QHostAddress()
                                                 : m_peerAddresses.first();
    m_takesEverySender = std::any_of(m_peerAddresses.cbegin(), m_peerAddresses.cend(),
        [](const QHostAddress &a) { return reachesEveryone(a); });
}

bool Winsock::takesDatagramFrom(const QHostAddress &sender) const
{
    if (m_takesEverySender) {
        return true;
    }
    const QHostAddress from = folded(sender);
    return std::any_of(m_peerAddresses.cbegin(), m_peerAddresses.cend(),
        [&from](const QHostAddress &peer) { return peer == from; });
}

void Winsock::queueDataArrival()
{
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session == m_session) {
                onTcpReadyRead();
            }
        },
        Qt::QueuedConnection);
}

void Winsock::queueCloseEvent()
{
    // Raised from the event loop, after any arrival already raised, and so a handler that
    // closes does not run inside the socket's own signal.
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session != m_session || m_state != State::PeerClosed) {
                return;
            }
            if (m_holding) {
                m_closeHeld = true;
                return;
            }
            // What came just before the close is handed over first.
            onTcpReadyRead();
            if (session == m_session && m_state == State::PeerClosed) {
                Q_EMIT CloseEvent();
            }
        },
        Qt::QueuedConnection);
}

QByteArray Winsock::takeFromLink()
{
    if (m_tcp) {
        return m_tcp->readAll();
    }
    // Datagrams are read in readyRead alone, and each goes up with its arrival.
    return {};
}
