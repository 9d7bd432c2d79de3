/*
 * Makes the bytes that the benchmark's floods and files consist of, and pushes them into a
 * descriptor, a file or a UDP socket. A caller takes one block from floodBlock and hands it on
 * with a total; flood and writeFloodFile repeat the block until that many bytes are written. flood
 * goes through writeAll, which deals with short writes and full buffers, so it only has to stop
 * when the far end is gone.
 */
#include "bench/FloodTraffic.h"

#include "tests/support/PlainSockets.h"
#include "tests/support/RandomBytes.h"

#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr qsizetype blockSize = 1 << 20;

} // namespace

QByteArray floodBlock(bool random)
{
    if (random) {
        // Some cases make this block twice, once for the file that is sent and once for its
        // reader, so the same arguments must give the same bytes.
        return randomBytes(blockSize, 12345);
    }
    QByteArray block;
    block.reserve(blockSize);
    // "温度" and "压力" in GB18030.
    const QByteArray temperature = QByteArray::fromHex("cec2b6c8");
    const QByteArray pressure = QByteArray::fromHex("d1b9c1a6");
    for (int line = 0; block.size() < blockSize; ++line) {
        block += "2024-05-17 12:34:56." + QByteArray::number(line % 1000) + " sensor "
            + QByteArray::number(line % 16) + ' ' + temperature + '='
            + QByteArray::number(20 + line % 7) + " " + pressure + '='
            + QByteArray::number(1000 + line % 97) + " status OK\r\n";
    }
    // The last line is cut wherever the size falls, so in a repeated flood it runs straight into
    // the first line of the next block.
    block.truncate(blockSize);
    return block;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // Waits at most 100 ms for room, then tries the write again whatever poll returned.
            pollfd room { fd, POLLOUT, 0 };
            ::poll(&room, 1, 100);
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

void flood(int fd, const QByteArray &block, qint64 total)
{
    for (qint64 done = 0; done < total;) {
        // The last piece is cut to fit: 20,000,000 bytes are 19 whole blocks and a piece of 77,056
        // bytes.
        const size_t n = size_t(std::min<qint64>(block.size(), total - done));
        if (!writeAll(fd, block.constData(), n)) {
            return;
        }
        done += qint64(n);
    }
}

bool writeFloodFile(const QString &path, const QByteArray &block, qint64 total)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    for (qint64 done = 0; done < total;) {
        const qint64 n = std::min<qint64>(block.size(), total - done);
        if (file.write(block.constData(), n) != n) {
            return false;
        }
        done += n;
    }
    // QFile buffers its writes, so a failed write may show up only here.
    return file.flush();
}

QByteArray udpDatagram()
{
    return QByteArray(udpSize, 'u');
}

void sendDatagrams(quint16 port, int burst, int singles)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
    const sockaddr_in to = loopbackAddress(port);
    const QByteArray datagram = udpDatagram();
    for (int i = 0; i < burst + singles; ++i) {
        // The burst goes out without a pause; 20 singles after it take at least 20 x 20 = 400 ms.
        if (i >= burst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(udpSingleGapMs));
        }
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
            reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    ::close(fd);
}
