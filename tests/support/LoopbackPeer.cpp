/*
 * Collects what a TCP socket receives in one buffer until the caller clears it. Reading hangs on
 * readyRead, so the event loop must run.
 */
#include "tests/support/LoopbackPeer.h"

#include <QHostAddress>
#include <QTcpSocket>

LoopbackPeer::LoopbackPeer(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    socket->setParent(this);
    // A socket still on its way has nothing to read yet.
    if (socket->isOpen()) {
        // Bytes that came before the connect below may bring no further signal, so they are
        // fetched here.
        m_received = socket->readAll();
    }
    connect(socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket->readAll(); });
}

LoopbackPeer *LoopbackPeer::connectTo(quint16 port, QObject *parent)
{
    auto *socket = new QTcpSocket;
    auto *peer = new LoopbackPeer(socket, parent);
    // Returns at once; callers wait for isConnected().
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return peer;
}

bool LoopbackPeer::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool LoopbackPeer::isUnconnected() const
{
    return m_socket->state() == QAbstractSocket::UnconnectedState;
}
