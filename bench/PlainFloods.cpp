/*
 * Measures the same traffic without the window, as the base the table divides by. The read cases
 * start a sender on a thread and drain it with bare read or recv calls; the file cases write in
 * pieces to a FloodReader, whose stamp ends the timing. No event loop runs here, so the stall is
 * reported as -1. A case that cannot be set up ends the process through giveUp instead of
 * returning a result.
 */
#include "bench/PlainFloods.h"

#include "bench/FloodReader.h"
#include "bench/FloodTraffic.h"
#include "tests/support/PlainSockets.h"
#include "tests/support/PtyPair.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Below the 120 s after which the table kills the child, so an incomplete result can still be
// reported.
constexpr int readTimeoutMs = 90000;
// What the window hands its links at a time: the pieces the plain writers write.
constexpr qint64 serialPiece = 64 * 1024;
constexpr qint64 tcpPiece = 256 * 1024;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The message goes to standard error, which the table passes on when a case is incomplete.
[[noreturn]] void giveUp(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(2);
}

// Reads the file and writes it to fd in pieces; when the reader has had it all.
FloodResult writeFile(int fd, qint64 piece, FloodReader &reader, qint64 total)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flood"));
    if (!writeFloodFile(path, floodBlock(true), total)) {
        giveUp("the file to send could not be written");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        giveUp("the file to send could not be read");
    }
    std::vector<char> buffer(static_cast<size_t>(piece));
    const auto start = Clock::now();
    for (;;) {
        const qint64 n = file.read(buffer.data(), piece);
        // The end of the file and a failed read or write all leave the loop here; whether the case
        // counts is decided by what the reader received.
        if (n <= 0 || !writeAll(fd, buffer.data(), size_t(n))) {
            break;
        }
    }
    if (!reader.waitDone(readTimeoutMs)) {
        return { 0, -1, peakRssKb(), false };
    }
    // The time ends when the reader had the last byte, not when the last write returned, since
    // written bytes may still sit in a buffer.
    return { double(total) / MB / seconds(reader.doneAt() - start), -1, peakRssKb(), true };
}

} // namespace

FloodResult plainSerialRead(bool random, qint64 total)
{
    PtyPair pty;
    if (!pty.isValid()) {
        giveUp("no pty");
    }
    const QByteArray block = floodBlock(random);
    std::vector<char> buffer(readChunk);
    const auto start = Clock::now();
    // The writer needs its own thread: a pty holds little, so flooding and reading from one thread
    // would block.
    std::thread writer([&] { flood(pty.masterDescriptor(), block, total); });
    qint64 got = 0;
    while (got < total) {
        const ssize_t n = ::read(pty.slaveDescriptor(), buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        got += n;
    }
    // Taken before the join, so that the thread's end is not timed.
    const auto end = Clock::now();
    writer.join();
    return { double(got) / MB / seconds(end - start), -1, peakRssKb(), got == total };
}

FloodResult plainTcpRead(qint64 total, qint64 kept)
{
    quint16 port = 0;
    const int server = listenOnLoopback(&port);
    if (server < 0) {
        giveUp("no listener");
    }
    const QByteArray block = floodBlock(false);
    // The socket is already listening, so the peer may connect before the accept below is reached.
    std::thread peer([&] {
        const int fd = connectToLoopback(port);
        flood(fd, block, total);
        ::close(fd);
    });
    const int fd = ::accept(server, nullptr, nullptr);
    // Touched before the clock starts, as the window's box is full before its flood.
    std::vector<char> buffer(std::max<size_t>(readChunk, size_t(kept)), 1);
    // Where the next read goes. It stays 0 when nothing is kept, so each read then overwrites the
    // same chunk.
    size_t at = 0;
    const auto start = Clock::now();
    qint64 got = 0;
    while (got < total) {
        const ssize_t n = ::recv(fd, buffer.data() + at, readChunk, 0);
        if (n <= 0) {
            break;
        }
        got += n;
        if (kept > 0) {
            // Moves on by a whole chunk and wraps while a full chunk still fits. With four chunks,
            // 524,288 bytes, the modulus is 393,217: the offsets run 0, 131,072, 262,144, 393,216
            // and then 131,071, and a read at 393,216 ends exactly at the buffer's end.
            at = (at + readChunk) % (buffer.size() - readChunk + 1);
        }
    }
    const auto end = Clock::now();
    peer.join();
    ::close(fd);
    ::close(server);
    return { double(got) / MB / seconds(end - start), -1, peakRssKb(), got == total };
}

FloodResult plainUdpRead(int burst, int singles)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    // Without this timeout recv would block for good after the last datagram. The window's UDP
    // case waits for the same 300 ms of silence.
    timeval wait { 0, 300 * 1000 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        sendDatagrams(ntohs(address.sin_port), burst, singles);
        sent = true;
    });
    char buffer[65536];
    int got = 0;
    for (;;) {
        // A timeout returns -1; as long as the sender is still at work, the loop simply tries
        // again.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            ++got;
        } else if (sent) {
            break; // quiet for the receive timeout after the last send
        }
    }
    sender.join();
    ::close(fd);
    // Complete whatever the count, because lost datagrams are part of what is measured.
    return { double(got), -1, peakRssKb(), true };
}

FloodResult plainSerialFileWrite(qint64 total)
{
    PtyPair pty;
    if (!pty.isValid()) {
        giveUp("no pty");
    }
    // The reader's block has to match the one writeFile makes for itself, so both ask for the
    // random one.
    FloodReader reader(pty.masterDescriptor(), false, floodBlock(true), total);
    return writeFile(pty.slaveDescriptor(), serialPiece, reader, total);
}

FloodResult plainTcpFileWrite(qint64 total)
{
    quint16 port = 0;
    const int server = listenOnLoopback(&port);
    if (server < 0) {
        giveUp("no listener");
    }
    // Gets the listening socket and true, so that it accepts the connection made on the next line
    // itself.
    FloodReader reader(server, true, floodBlock(true), total);
    const int fd = connectToLoopback(port);
    // Returns only once the reader is done or has timed out, so closing the sockets afterwards
    // cannot cut off bytes that are still being timed.
    const FloodResult result = writeFile(fd, tcpPiece, reader, total);
    ::close(fd);
    ::close(server);
    return result;
}
