#include "session/NetworkSession.h"

NetworkSession::NetworkSession(std::unique_ptr<SocketComponent> socket, QObject *parent)
    : LinkSession(parent)
    , m_socket(std::move(socket))
{
    // TX counts what the socket accepted; what a close dropped of it never went.
    connect(m_socket.get(), &SocketComponent::Unsent, &counters(), &LinkCounters::takeBackTx);
}

NetworkSession::~NetworkSession() = default;

void NetworkSession::setStatus(NetworkStatus status)
{
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged(m_status);
    }
}

bool NetworkSession::linkUp() const
{
    return m_status != NetworkStatus::NotConnected;
}
