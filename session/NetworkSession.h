#pragma once

#include "components/SocketComponent.h"
#include "session/LinkSession.h"
#include "session/NetworkStatus.h"

#include <memory>

// The network panel's link: the socket component and the status that says what the link is. Each
// member runs the socket's steps of one of the panel's handlers and sets the status they lead to;
// a connection that comes up and a peer that leaves set it from the socket's events. Every step
// that closes the socket ends a file on its way first.
class NetworkSession : public LinkSession
{
    Q_OBJECT

public:
    explicit NetworkSession(std::unique_ptr<SocketComponent> socket, QObject *parent = nullptr);
    ~NetworkSession() override;

    SocketComponent &Winsock1() { return *m_socket; }

    NetworkStatus status() const { return m_status; }

    // False at the first step the socket refuses; the status then stays as it was.
    bool connectTo(const QString &host, int port);
    bool listen(int port);
    // One number serves as local and remote port; the local one goes to the socket as typed.
    bool bind(const QString &host, int port, const QString &localPort);
    // The listener gives way to the peer it heard of.
    bool accept(qint32 requestID);
    // Every step runs, even after one that fails; a datagram socket goes back to TCP.
    void closeLink(bool udp);
    // Closes the socket alone; the status stays as it was.
    void closeSocket();

    // Any status but "未连接" stands for a link, a listener without a peer too.
    bool linkUp() const override;
    // A connected peer, or the UDP peer.
    bool canSend() const override;

Q_SIGNALS:
    void statusChanged(NetworkStatus status);
    // The peer closed the connection. Whoever hears it may end the link its own way; when
    // nobody did, the session ends it.
    void peerClosed();

protected:
    bool write(const QByteArray &bytes) override;
    qint64 writeFilePiece(const QByteArray &piece) override;
    qint64 filePieceSize() const override;
    void holdArrivals(bool hold) override;

private:
    void setStatus(NetworkStatus status);
    void onPeerClosed();

    NetworkStatus m_status = NetworkStatus::NotConnected;
    // Last, so it goes first: what its closing tells still finds the counters.
    std::unique_ptr<SocketComponent> m_socket;
};
