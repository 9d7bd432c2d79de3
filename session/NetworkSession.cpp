/*
 * Drives one socket component as a link. Connecting, listening, binding and accepting first close
 * what was open, then set the socket up and, once it agrees, record the new status; an outgoing
 * TCP connection waits for the socket's own event instead. Arrivals, sends and progress pass from
 * the socket's signals to the base class, whose outgoing bytes come back through write() and
 * writeFilePiece().
 */
#include "session/NetworkSession.h"

#include "components/FileSource.h"

namespace {

// A piece of a file sent at once over TCP; over UDP it goes as datagrams of at most this.
constexpr qint64 filePieceSize = 256 * 1024;
constexpr qint64 fileDatagramSize = FileSource::DatagramPieceSize;

} // namespace

NetworkSession::NetworkSession(std::unique_ptr<SocketComponent> socket, QObject *parent)
    : LinkSession(QStringLiteral("net"), parent)
    , m_socket(std::move(socket))
{
    SocketComponent *link = m_socket.get();
    connect(link, &SocketComponent::DataArrival, this, &NetworkSession::takeArrival);
    connect(link, &SocketComponent::Sent, this, &NetworkSession::takeSent);
    connect(link, &SocketComponent::Unsent, this, &NetworkSession::takeUnsent);
    connect(link, &SocketComponent::LinkEvent, this, &NetworkSession::takeLinkEvent);
    connect(link, &SocketComponent::SendProgress, this, [this] { fileLinkHasRoom(); });
    connect(m_socket.get(), &SocketComponent::ConnectEvent, this,
        [this] { setStatus(NetworkStatus::Connected); });
    connect(m_socket.get(), &SocketComponent::CloseEvent, this, &NetworkSession::onPeerClosed);
}

NetworkSession::~NetworkSession() = default;

void NetworkSession::setStatus(NetworkStatus status)
{
    // The member changes before the signal, so a slot that asks status() sees the new value;
    // setting the same status again tells nobody.
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged(m_status);
    }
}

bool NetworkSession::connectTo(const QString &host, int port)
{
    closeSocket();
    // The chain stops at the first refusal, so Connect() runs only once protocol, host and port
    // were accepted. ConnectEvent sets the status.
    return m_socket->setProtocol(SocketComponent::ProtocolTcp) && m_socket->setRemoteHost(host)
        && m_socket->setRemotePort(port) && m_socket->Connect();
}

bool NetworkSession::listen(int port)
{
    closeSocket();
    if (!m_socket->setProtocol(SocketComponent::ProtocolTcp)) {
        return false;
    }
    closeSocket();
    if (!m_socket->setLocalPort(port)) {
        return false;
    }
    closeSocket();
    if (!m_socket->Listen()) {
        return false;
    }
    setStatus(NetworkStatus::Listening);
    return true;
}

bool NetworkSession::bind(const QString &host, int port, const QString &localPort)
{
    closeSocket();
    if (!m_socket->setProtocol(SocketComponent::ProtocolUdp) || !m_socket->setRemoteHost(host)
        || !m_socket->setRemotePort(port) || !m_socket->Bind(localPort)) {
        return false;
    }
    setStatus(NetworkStatus::UdpBound);
    return true;
}

bool NetworkSession::accept(qint32 requestID)
{
    closeSocket();
    if (!m_socket->Accept(requestID)) {
        return false;
    }
    setStatus(NetworkStatus::Serving);
    return true;
}

void NetworkSession::closeLink(bool udp)
{
    closeSocket();
    if (udp) {
        m_socket->setProtocol(SocketComponent::ProtocolTcp);
        closeSocket();
    }
    setStatus(NetworkStatus::NotConnected);
}

void NetworkSession::closeSocket()
{
    endLink();
    m_socket->Close();
}

void NetworkSession::onPeerClosed()
{
    Q_EMIT peerClosed();
    // A slot of peerClosed may have run closeLink() already; then the status is NotConnected and,
    // unless the socket still reports PeerClosed, nothing is left to do. The protocol is read
    // before closing because closeLink() puts a UDP socket back to TCP.
    if (m_socket->state() == SocketComponent::State::PeerClosed
        || m_status != NetworkStatus::NotConnected) {
        closeLink(m_socket->Protocol() == SocketComponent::ProtocolUdp);
    }
}

bool NetworkSession::linkUp() const
{
    return m_status != NetworkStatus::NotConnected;
}

bool NetworkSession::canSend() const
{
    return m_socket->state() == SocketComponent::State::Connected
        || m_socket->state() == SocketComponent::State::Bound;
}

bool NetworkSession::write(const QByteArray &bytes)
{
    return m_socket->SendData(bytes);
}

qint64 NetworkSession::writeFilePiece(const QByteArray &piece)
{
    if (m_socket->Protocol() != SocketComponent::ProtocolUdp) {
        return LinkSession::writeFilePiece(piece);
    }
    // Counts the bytes of whole datagrams accepted. With datagrams of 1000 bytes, a piece of 2500
    // goes as 1000, 1000 and 500; if the third is refused, the result is 2000.
    qint64 taken = 0;
    while (taken < piece.size()) {
        const qint64 size = qMin(fileDatagramSize, piece.size() - taken);
        if (!send(piece.sliced(taken, size), Traffic::Origin::File)) {
            break;
        }
        taken += size;
    }
    return taken;
}

qint64 NetworkSession::filePieceSize() const
{
    // The leading :: picks the constant at the top; without it the name would mean this method.
    return ::filePieceSize;
}

void NetworkSession::holdArrivals(bool hold)
{
    // The recording's disk fell behind: TCP holds the peer back through the socket.
    m_socket->HoldArrivals(hold);
}
