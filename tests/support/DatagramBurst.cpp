/*
 * Builds a repeatable series of datagrams of mixed sizes, sends it to a local port, and tries out
 * whether a receive buffer holds the whole series.
 */
#include "tests/support/DatagramBurst.h"

#include <QUdpSocket>
#include <QVariant>

namespace {

constexpr int largestDatagram = 400;
// The kernel hands the unread burst over at once; later datagrams may still be on their way.
constexpr int settleMs = 200;

} // namespace

DatagramBurst::DatagramBurst(int count)
{
    for (int i = 0; i < count; ++i) {
        // Sizes jump about between 1 and 400: i of 0, 1 and 5 gives 1, 98 and 86.
        const int size = 1 + i * 97 % largestDatagram;
        // The last argument cuts text longer than size, so datagram 0 is just "0".
        const QByteArray datagram = (QByteArray::number(i) + ' ').leftJustified(size, '.', true);
        m_datagrams.append(datagram);
        m_bytes += datagram;
    }
}

bool DatagramBurst::send(QUdpSocket &from, quint16 port) const
{
    for (const QByteArray &datagram : m_datagrams) {
        if (from.writeDatagram(datagram, QHostAddress::LocalHost, port) != datagram.size()) {
            return false;
        }
    }
    return true;
}

bool DatagramBurst::fitsReceiveBuffer(int bufferSize) const
{
    QUdpSocket probe;
    QUdpSocket sender;
    if (!probe.bind(QHostAddress::LocalHost, 0) || !sender.bind(QHostAddress::LocalHost, 0)) {
        return false;
    }
    probe.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bufferSize);
    // Nothing is read until all are sent, so the buffer has to hold them together.
    if (!send(sender, probe.localPort())) {
        return false;
    }
    qsizetype held = 0;
    while (probe.hasPendingDatagrams() || probe.waitForReadyRead(settleMs)) {
        // Reading with no room discards the datagram but still counts it.
        if (probe.readDatagram(nullptr, 0) >= 0) {
            ++held;
        }
    }
    return held == m_datagrams.size();
}
