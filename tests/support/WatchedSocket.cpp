#include "tests/support/WatchedSocket.h"

WatchedSocket::WatchedSocket(SocketComponent *real, QStringList *journal, QObject *parent)
    : SocketComponent(parent)
    , m_real(real)
    , m_journal(journal)
{
    m_real->setParent(this);
    connect(m_real, &SocketComponent::ConnectEvent, this, &SocketComponent::ConnectEvent);
    connect(m_real, &SocketComponent::ConnectionRequest, this, &SocketComponent::ConnectionRequest);
    connect(m_real, &SocketComponent::DataArrival, this, &SocketComponent::DataArrival);
    connect(m_real, &SocketComponent::CloseEvent, this, &SocketComponent::CloseEvent);
}

bool WatchedSocket::SendData(const QByteArray &bytes)
{
    *m_journal << QStringLiteral("socket ") + QString::fromLatin1(bytes.toHex(' '));
    return m_real->SendData(bytes);
}

bool WatchedSocket::SendData(const QString &text)
{
    *m_journal << QStringLiteral("socket text ") + text;
    return m_real->SendData(text);
}
