#pragma once

#include "components/SocketComponent.h"
#include "payload/ArrayPool.h"
#include "payload/NarrowCodec.h"
#include "payload/PendingSends.h"

#include <QHash>
#include <QHostAddress>
#include <QList>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class QHostInfo;

// The window's socket on Qt Network, driven by the event loop: a TCP client, a TCP server that
// hands each waiting peer to the caller, or a UDP socket that talks to one named peer.
class Winsock : public SocketComponent
{
    Q_OBJECT

public:
    // Data waiting on the TCP connection beyond which a send is refused.
    static constexpr qint64 MaxWaitingToSend = 1024 * 1024;
    // The largest payload of one IPv4 UDP datagram.
    static constexpr qint64 MaxDatagramSize = 65507;
    // Most a TCP arrival carries; the rest waits in the system's buffer for the next one, so a
    // flood reuses buffers of one size instead of mapping fresh megabytes for each arrival.
    static constexpr qint64 MaxTcpArrival = 1024 * 1024;
    // TCP arrivals kept for reuse: as many as a recording holds while it writes them, or as a
    // receive box that keeps 16 MB holds undecoded in a flood, and a few; a link starts with
    // some of them ready.
    static constexpr qsizetype KeptTcpArrivals = 48;
    static constexpr qsizetype ReadyTcpArrivals = 6;
    // From this size on, an arrival that finds no kept buffer ready is taken as the socket's own
    // buffer, which Qt hands over without a copy when it read the arrival in one piece: a
    // receive box that keeps megabytes of a flood holds the buffers long, and copying into a
    // fresh one would cost a pass over the bytes on top of the fresh pages.
    static constexpr qint64 OwnBufferTcpArrival = 64 * 1024;
    // Receive buffer a UDP socket asks for; the system caps it at its own maximum.
    static constexpr int UdpReceiveBuffer = 4 * 1024 * 1024;

    explicit Winsock(QObject *parent = nullptr);
    ~Winsock() override;

    int Protocol() const override { return m_protocol; }
    bool setProtocol(int protocol) override;
    QString RemoteHost() const override { return m_remoteHost; }
    bool setRemoteHost(const QString &host) override;
    int RemotePort() const override { return m_remotePort; }
    bool setRemotePort(int port) override;
    int LocalPort() const override { return m_localPort; }
    bool setLocalPort(int port) override;

    bool Close() override;
    bool Connect() override;
    bool Listen() override;
    bool Accept(qint32 requestID) override;
    bool Bind(const QString &localPort) override;

    bool SendData(const QByteArray &bytes) override;
    bool SendData(const QString &text) override;
    bool GetData(QByteArray &bytes) override;
    bool GetData(QString &text) override;

    State state() const override { return m_state; }
    void HoldArrivals(bool hold) override;

private:
    void adoptTcpSocket(QTcpSocket *socket);
    void onTcpConnected();
    void onTcpMaybeDown();
    void onTcpReadyRead();
    void onTcpWritten(qint64 bytes);
    // Raises what a close cut off: the part of a send that went, and what never will.
    void tellUnsent(const PendingSends::Ending &ending);
    void onPendingPeers();
    void onDatagrams();

    void lookUpPeer();
    void onPeerLookedUp(const QHostInfo &info);
    void setPeer(const QList<QHostAddress> &addresses);
    bool takesDatagramFrom(const QHostAddress &sender) const;

    void queueDataArrival();
    void queueCloseEvent();
    QByteArray takeFromLink();

    int m_protocol = ProtocolTcp;
    QString m_remoteHost;
    int m_remotePort = 0;
    int m_localPort = 0;
    State m_state = State::Closed;

    QTcpSocket *m_tcp = nullptr;
    // Accepted on the TCP link and not yet taken by the system: a close drops them.
    PendingSends m_unsent;
    ArrayPool m_tcpArrivals { MaxTcpArrival, KeptTcpArrivals };
    QTcpServer *m_server = nullptr;
    QUdpSocket *m_udp = nullptr;

    // Peers taken from the listener, alive only while their request is being raised.
    QHash<qint32, QTcpSocket *> m_pendingPeers;
    quint32 m_lastRequestId = 0;

    QList<QHostAddress> m_peerAddresses;
    QHostAddress m_sendAddress;
    bool m_takesEverySender = false;
    int m_lookupId = -1;
    quint64 m_lookupTicket = 0;

    NarrowCodec m_codec;

    bool m_holding = false;
    // The peer closed while arrivals were held: its close comes after them.
    bool m_closeHeld = false;

    // Every Close and every new link starts a session; queued events of an older one are dropped.
    quint64 m_session = 0;
};
