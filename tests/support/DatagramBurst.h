#pragma once

#include <QByteArray>
#include <QList>

class QUdpSocket;

// A burst of numbered datagrams of 1 to 400 bytes, sent back to back as a sender at full speed
// sends them.
class DatagramBurst
{
public:
    explicit DatagramBurst(int count);

    // Every datagram in the order sent, joined.
    QByteArray bytes() const { return m_bytes; }
    // Sends the whole burst from the socket to 127.0.0.1 at the port; false if one was refused.
    bool send(QUdpSocket &from, quint16 port) const;
    // Whether a socket that asks for this receive buffer holds the whole burst unread. What does
    // not fit the kernel drops, whoever reads.
    bool fitsReceiveBuffer(int bufferSize) const;

private:
    QList<QByteArray> m_datagrams;
    QByteArray m_bytes;
};
