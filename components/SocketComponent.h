#pragma once

#include "payload/Arrival.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// What the window asks of its one socket, which serves in turn as TCP client, one-peer TCP
// server and UDP peer. Members report by their result; a refused one changes nothing. Events come
// from the event loop. Where an event shares its name with a member, the signal ends in "Event".
class SocketComponent : public QObject
{
    Q_OBJECT

public:
    enum Protocols { ProtocolTcp = 0, ProtocolUdp = 1 };
    enum class State { Closed, Connecting, Connected, Listening, Bound, PeerClosed };
    Q_ENUM(State)

    using QObject::QObject;

    virtual int Protocol() const = 0;
    virtual bool setProtocol(int protocol) = 0;
    virtual QString RemoteHost() const = 0;
    virtual bool setRemoteHost(const QString &host) = 0;
    virtual int RemotePort() const = 0;
    virtual bool setRemotePort(int port) = 0;
    virtual int LocalPort() const = 0;
    virtual bool setLocalPort(int port) = 0;

    // Stops whatever runs; harmless when closed.
    virtual bool Close() = 0;
    virtual bool Connect() = 0;
    virtual bool Listen() = 0;
    virtual bool Accept(qint32 requestID) = 0;
    virtual bool Bind(const QString &localPort) = 0;

    virtual bool SendData(const QByteArray &bytes) = 0;
    virtual bool SendData(const QString &text) = 0;
    // All data waiting on the link and not yet handed over by an arrival event, as raw bytes or
    // as text decoded from the narrow code page.
    virtual bool GetData(QByteArray &bytes) = 0;
    virtual bool GetData(QString &text) = 0;

    virtual State state() const = 0;

    // While held, a TCP link reads no more, so TCP itself holds the peer back and nothing is
    // lost; the arrivals come again once let go. A datagram socket cannot hold its sender and
    // reads on.
    virtual void HoldArrivals(bool hold) = 0;

Q_SIGNALS:
    void ConnectEvent();
    void ConnectionRequest(qint32 requestID);
    // Carries what came off the link, so whoever shows it need not ask; its size is the
    // arrival's bytesTotal.
    void DataArrival(const Arrival &arrival);
    void CloseEvent();
    // Every send the socket accepted, exactly as it goes to the link (a datagram each for UDP),
    // once the system has taken all of it; of a send a close cut short, the part that went.
    void Sent(const QByteArray &bytes);
    // A close dropped this many bytes of accepted sends that had not gone yet; they were never
    // raised as Sent.
    void Unsent(qint64 bytes);
    // Data of earlier sends left the TCP connection; bytesRemaining still wait to go.
    void SendProgress(qint64 bytesSent, qint64 bytesRemaining);
    // What became of the link, for a person reading a log: "connected 10.0.0.2:5000",
    // "refused 10.0.0.2:5000: Connection refused", "listening on port 5000", "peer gone",
    // "dropped 4096 unsent", "closed".
    void LinkEvent(const QString &what);
};
