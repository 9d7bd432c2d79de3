#include "tests/support/WatchedSocket.h"

#include "payload/NarrowCodec.h"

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
    if (m_journal) {
        *m_journal << QStringLiteral("socket ") + QString::fromLatin1(bytes.toHex(' '));
    }
    const bool accepted = m_real->SendData(bytes);
    if (accepted) {
        acceptedBytes += bytes.size();
    }
    return accepted;
}

bool WatchedSocket::SendData(const QString &text)
{
    if (m_journal) {
        *m_journal << QStringLiteral("socket text ") + text;
    }
    const bool accepted = m_real->SendData(text);
    if (accepted) {
        acceptedBytes += NarrowCodec::length(text);
    }
    return accepted;
}

bool WatchedSocket::GetData(QByteArray &bytes)
{
    const bool ok = m_real->GetData(bytes);
    if (ok) {
        gets << bytes;
        getBytes << m_real->lastDataByteCount();
    }
    return ok;
}

bool WatchedSocket::GetData(QString &text)
{
    const bool ok = m_real->GetData(text);
    if (ok) {
        gets << text;
        getBytes << m_real->lastDataByteCount();
    }
    return ok;
}
