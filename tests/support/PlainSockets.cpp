/*
 * Makes TCP sockets with plain system calls and returns bare descriptors, which the caller must
 * close. When a step fails, the descriptor opened for it is closed and -1 returned.
 * connectToLoopback() sleeps between tries, so it holds up its thread.
 */
#include "tests/support/PlainSockets.h"

#include <QDeadlineTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Network byte order: 8080 is stored as the bytes 1F 90.
    address.sin_port = htons(port);
    return address;
}

int listenOnLoopback(quint16 *port, const ListenOptions &options)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | options.typeFlags, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen(), so that connections accepted later inherit it.
    if (options.receiveBuffer > 0) {
        ::setsockopt(
            fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    }
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    // Port 0 makes the system choose at bind(); getsockname() writes the choice back into address.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(fd, options.backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int connectToLoopback(quint16 port, int timeoutMs)
{
    const sockaddr_in address = loopbackAddress(port);
    for (const QDeadlineTimer deadline(timeoutMs);;) {
        // Each try takes a new socket, as one whose connect failed is not reliably reusable.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
        // Checked after the try, so even a timeout of 0 makes one attempt.
        if (deadline.hasExpired()) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
