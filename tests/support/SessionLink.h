#pragma once

#include "tests/support/PtyPair.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

class LinkSession;
class QSocketNotifier;
class QTcpSocket;
class QUdpSocket;

// A panel's session with its link up and the test as the far end: a network session connected
// as a TCP client to the test's peer on loopback, serving the test's client as a TCP server, or
// bound as a UDP peer of the test's socket, or a serial session open on a pseudo-terminal as COM2
// through a port table. The far end gathers what it gets, and may echo it back.
class SessionLink : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Tcp, Pty, TcpServer, Udp };

    explicit SessionLink(Kind kind, QObject *parent = nullptr);
    ~SessionLink() override;

    // Whether the link came up.
    bool isValid() const { return m_valid; }
    LinkSession &session() { return *m_session; }

    // The far end sends (over UDP, one datagram).
    bool farWrite(const QByteArray &bytes);
    // A datagram from another loopback address than the peer's, which the session drops.
    bool strangerWrite(const QByteArray &bytes);
    // All the far end got, once it holds at least count bytes or timeoutMs passed; the event
    // loop runs meanwhile.
    QByteArray farReceived(qsizetype count = 0, int timeoutMs = 5000);
    // From now on the far end answers every byte it gets with the same byte.
    void setEcho(bool echo) { m_echo = echo; }
    // The far end goes away: the peer closes, the terminal's master side hangs up.
    void hangUp();

private:
    void gather(const QByteArray &bytes);
    void readMaster();

    Kind m_kind;
    bool m_valid = false;
    bool m_echo = false;
    QByteArray m_received;
    QTemporaryDir m_dir;
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
    std::unique_ptr<QUdpSocket> m_udp;
    std::unique_ptr<QUdpSocket> m_stranger;
    quint16 m_udpPort = 0;
    PtyPair m_pty;
    std::unique_ptr<QSocketNotifier> m_master;
    std::unique_ptr<LinkSession> m_session;
};
