/*
 * Stands in front of a real socket component: calls go on to it, and its signals are emitted again
 * from here. Both SendData() overloads journal first, then forward, then count, so the journal
 * also holds refused sends while acceptedBytes does not. The journal belongs to the caller and
 * must outlive this object's last send.
 */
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
    connect(m_real, &SocketComponent::DataArrival, this, [this](const Arrival &arrival) {
        // Kept before the signal goes on, so a slot already finds this arrival last in the list.
        // Nothing here empties the list.
        arrivals << arrival.bytes;
        Q_EMIT DataArrival(arrival);
    });
    connect(m_real, &SocketComponent::Sent, this, &SocketComponent::Sent);
    connect(m_real, &SocketComponent::Unsent, this, &SocketComponent::Unsent);
    connect(m_real, &SocketComponent::LinkEvent, this, &SocketComponent::LinkEvent);
    connect(m_real, &SocketComponent::SendProgress, this, &SocketComponent::SendProgress);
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
