/*
 * Brings up one session of the chosen kind and acts as its far end. The constructor has a branch
 * for each kind and returns with m_valid false when a step fails; a pseudo-terminal link may then
 * have no session at all, so isValid() comes before session(). What arrives by socket, datagram or
 * terminal master goes through gather, which stores it and, with echo on, sends it back through
 * farWrite. Waiting is done by running the event loop, which also drives the session.
 */
#include "tests/support/SessionLink.h"

#include "components/MSComm.h"
#include "components/Winsock.h"
#include "session/NetworkSession.h"
#include "session/SerialSession.h"
#include "tests/support/Files.h"
#include "tests/support/FreePorts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <unistd.h>

namespace {

// Runs the event loop until done() or the time is up.
template<typename Done> bool serveUntil(Done done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so the short sleep keeps the loop
        // from spinning.
        QThread::usleep(200);
    }
    // Asked once more, so a condition met in the last round before the deadline still counts.
    return done();
}

} // namespace

SessionLink::SessionLink(Kind kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
{
    if (kind == Kind::Tcp) {
        auto network = std::make_unique<NetworkSession>(std::make_unique<Winsock>());
        NetworkSession *session = network.get();
        m_session = std::move(network);
        // Without a port given, listen takes a free one, which serverPort() then tells. The wait
        // ensures that nextPendingConnection() has a socket to return.
        if (!m_server.listen(QHostAddress::LocalHost)
            || !session->connectTo(QStringLiteral("127.0.0.1"), m_server.serverPort())
            || !serveUntil([this] { return m_server.hasPendingConnections(); })) {
            return;
        }
        m_peer = m_server.nextPendingConnection();
        connect(m_peer, &QTcpSocket::readyRead, this, [this] { gather(m_peer->readAll()); });
        // The server can hold the connection before the session has noticed that it is connected,
        // so the session's own status is awaited too.
        m_valid = serveUntil([session] { return session->status() == NetworkStatus::Connected; });
        return;
    }
    if (kind == Kind::TcpServer) {
        auto network = std::make_unique<NetworkSession>(std::make_unique<Winsock>());
        NetworkSession *session = network.get();
        m_session = std::move(network);
        // Connected before the client dials, so that its request finds someone to accept it.
        connect(&session->Winsock1(), &SocketComponent::ConnectionRequest, session,
            [session](qint32 requestID) { session->accept(requestID); });
        const quint16 port = freeTcpPort();
        if (port == 0 || !session->listen(port)) {
            return;
        }
        m_peer = new QTcpSocket(this);
        connect(m_peer, &QTcpSocket::readyRead, this, [this] { gather(m_peer->readAll()); });
        m_peer->connectToHost(QHostAddress::LocalHost, port);
        // The system can complete the client's connect before the session accepts it, so both ends
        // are checked.
        m_valid = serveUntil([this, session] {
            return session->status() == NetworkStatus::Serving
                && m_peer->state() == QAbstractSocket::ConnectedState;
        });
        return;
    }
    if (kind == Kind::Udp) {
        auto network = std::make_unique<NetworkSession>(std::make_unique<Winsock>());
        NetworkSession *session = network.get();
        m_session = std::move(network);
        m_udp = std::make_unique<QUdpSocket>();
        m_stranger = std::make_unique<QUdpSocket>();
        m_udpPort = freeUdpPort();
        if (m_udpPort == 0 || !m_udp->bind(QHostAddress::LocalHost, 0)
            || !m_stranger->bind(QHostAddress(QStringLiteral("127.0.0.2")), 0)) {
            return;
        }
        connect(m_udp.get(), &QUdpSocket::readyRead, this, [this] {
            while (m_udp->hasPendingDatagrams()) {
                // The pending size is -1 on an error, and the clamp keeps the buffer's size from
                // going negative.
                QByteArray datagram(int(qMax<qint64>(0, m_udp->pendingDatagramSize())), '\0');
                m_udp->readDatagram(datagram.data(), datagram.size());
                gather(datagram);
            }
        });
        m_valid = session->bind(
            QStringLiteral("127.0.0.1"), m_udp->localPort(), QString::number(m_udpPort));
        return;
    }
    const QString table = m_dir.filePath(QStringLiteral("ports"));
    if (!m_dir.isValid() || !m_pty.isValid()
        || !writeFile(table, QStringLiteral("COM2 %1\n").arg(m_pty.slavePath()).toUtf8())) {
        return;
    }
    auto serial = std::make_unique<SerialSession>(std::make_unique<MSComm>(table));
    SerialPortComponent &port = serial->MSComm1();
    // The chain stops at the first refusal. The port number must match the COM2 line of the table
    // and is set before the port opens; the line settings follow once it is open.
    m_valid = port.setCommPort(2) && port.setInputMode(SerialPortComponent::InputModeBinary)
        && port.setRThreshold(1) && port.setSThreshold(1) && serial->setPortOpen(true)
        && port.setSettings(QStringLiteral("115200,n,8,1"));
    m_session = std::move(serial);
    m_master = std::make_unique<QSocketNotifier>(m_pty.masterDescriptor(), QSocketNotifier::Read);
    connect(m_master.get(), &QSocketNotifier::activated, this, &SessionLink::readMaster);
}

SessionLink::~SessionLink()
{
    // The session goes first: what its close tells still finds the far end.
    m_session.reset();
}

void SessionLink::gather(const QByteArray &bytes)
{
    m_received += bytes;
    // Without the check for empty, an empty datagram would be answered with another.
    if (m_echo && !bytes.isEmpty()) {
        farWrite(bytes);
    }
}

void SessionLink::readMaster()
{
    char chunk[4096];
    // One read takes at most 4096 bytes; if more wait, the descriptor stays readable and the
    // notifier fires again.
    const ssize_t got = ::read(m_pty.masterDescriptor(), chunk, sizeof chunk);
    if (got > 0) {
        gather(QByteArray(chunk, got));
    }
}

bool SessionLink::farWrite(const QByteArray &bytes)
{
    if (m_kind == Kind::Udp) {
        return m_udp->writeDatagram(bytes, QHostAddress::LocalHost, m_udpPort) == bytes.size();
    }
    if (m_kind == Kind::Tcp || m_kind == Kind::TcpServer) {
        return m_peer && m_peer->write(bytes) == bytes.size();
    }
    return m_pty.write(bytes);
}

QByteArray SessionLink::farReceived(qsizetype count, int timeoutMs)
{
    // The outcome of the wait is dropped, so a timeout shows only as a short result. The bytes are
    // never cleared: after 5 bytes, waiting for 3 more takes a count of 8.
    serveUntil([this, count] { return m_received.size() >= count; }, timeoutMs);
    return m_received;
}

bool SessionLink::strangerWrite(const QByteArray &bytes)
{
    return m_stranger
        && m_stranger->writeDatagram(bytes, QHostAddress::LocalHost, m_udpPort) == bytes.size();
}

void SessionLink::hangUp()
{
    // A UDP peer has no connection to end, so nothing happens.
    if (m_kind == Kind::Udp) {
        return;
    }
    if (m_kind == Kind::Tcp || m_kind == Kind::TcpServer) {
        if (m_peer) {
            m_peer->disconnectFromHost();
        }
        return;
    }
    // The notifier goes first, since it must not watch a descriptor that is closed.
    m_master.reset();
    m_pty.closeMaster();
}
