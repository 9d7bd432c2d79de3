#pragma once

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// The test's end of a TCP link on the loopback interface: it gathers everything that arrives.
class LoopbackPeer : public QObject
{
    Q_OBJECT

public:
    // Adopts the socket, connected or still connecting.
    explicit LoopbackPeer(QTcpSocket *socket, QObject *parent = nullptr);
    // A new client on its way to 127.0.0.1 at the port.
    static LoopbackPeer *connectTo(quint16 port, QObject *parent = nullptr);

    QTcpSocket *socket() const { return m_socket; }
    bool isConnected() const;
    bool isUnconnected() const;
    QByteArray received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

private:
    QTcpSocket *m_socket;
    QByteArray m_received;
};
