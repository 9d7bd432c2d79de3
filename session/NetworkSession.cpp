#include "session/NetworkSession.h"

NetworkSession::NetworkSession(std::unique_ptr<SocketComponent> socket, QObject *parent)
    : LinkSession(parent)
    , m_socket(std::move(socket))
{
    // TX counts what the socket accepted; what a close dropped of it never went.
    connect(m_socket.get(), &SocketComponent::Unsent, &counters(), &LinkCounters::takeBackTx);
    connect(m_socket.get(), &SocketComponent::ConnectEvent, this,
        [this] { setStatus(NetworkStatus::Connected); });
    connect(m_socket.get(), &SocketComponent::CloseEvent, this, &NetworkSession::onPeerClosed);
}

NetworkSession::~NetworkSession() = default;

void NetworkSession::setStatus(NetworkStatus status)
{
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged(m_status);
    }
}

bool NetworkSession::connectTo(const QString &host, int port)
{
    m_socket->Close();
    return m_socket->setProtocol(SocketComponent::ProtocolTcp) && m_socket->setRemoteHost(host)
        && m_socket->setRemotePort(port) && m_socket->Connect();
}

bool NetworkSession::listen(int port)
{
    m_socket->Close();
    if (!m_socket->setProtocol(SocketComponent::ProtocolTcp)) {
        return false;
    }
    m_socket->Close();
    if (!m_socket->setLocalPort(port)) {
        return false;
    }
    m_socket->Close();
    if (!m_socket->Listen()) {
        return false;
    }
    setStatus(NetworkStatus::Listening);
    return true;
}

bool NetworkSession::bind(const QString &host, int port, const QString &localPort)
{
    m_socket->Close();
    if (!m_socket->setProtocol(SocketComponent::ProtocolUdp) || !m_socket->setRemoteHost(host)
        || !m_socket->setRemotePort(port) || !m_socket->Bind(localPort)) {
        return false;
    }
    setStatus(NetworkStatus::UdpBound);
    return true;
}

bool NetworkSession::accept(qint32 requestID)
{
    m_socket->Close();
    if (!m_socket->Accept(requestID)) {
        return false;
    }
    setStatus(NetworkStatus::Serving);
    return true;
}

void NetworkSession::closeLink(bool udp)
{
    m_socket->Close();
    if (udp) {
        m_socket->setProtocol(SocketComponent::ProtocolTcp);
        m_socket->Close();
    }
    setStatus(NetworkStatus::NotConnected);
}

void NetworkSession::onPeerClosed()
{
    Q_EMIT peerClosed();
    if (m_socket->state() == SocketComponent::State::PeerClosed
        || m_status != NetworkStatus::NotConnected) {
        closeLink(m_socket->Protocol() == SocketComponent::ProtocolUdp);
    }
}

bool NetworkSession::linkUp() const
{
    return m_status != NetworkStatus::NotConnected;
}
