/*
 * Gives the benchmarks' peers loopback addresses and a listening TCP socket; ports are in network
 * byte order inside an address and in host order for callers.
 */
#include "bench/LoopbackSockets.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int listenOnLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    // The bind asks for port 0, so getsockname must follow it to put the port the system picked
    // into address.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(2);
    }
    *port = ntohs(address.sin_port);
    return fd;
}
