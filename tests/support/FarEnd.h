#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class LoopbackPeer;
class QTcpServer;
class SerialWindow;

// The test at the far end of a panel's link in the real window: the device on the pty behind
// COM1, the server the network panel connects to, or a client of the network panel's server.
class FarEnd : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Device, ServerOfPanel, ClientOfPanel };

    explicit FarEnd(SerialWindow &window, QObject *parent = nullptr);
    ~FarEnd() override;

    // Brings the link up as a user does, and whether it came up.
    bool bringUp(Kind kind);
    bool write(const QByteArray &bytes);
    // What the far end got since the last call, waiting until it holds count bytes.
    QByteArray received(qsizetype count);
    // The network peer, once a network link is up.
    LoopbackPeer *peer() const { return m_peer; }

private:
    SerialWindow &m_window;
    std::unique_ptr<QTcpServer> m_server;
    LoopbackPeer *m_peer = nullptr;
};
