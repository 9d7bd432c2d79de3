#pragma once

#include <QtGlobal>

#include <netinet/in.h>

// Plain sockets on the loopback interface, for a far end that must be exactly as the system
// makes it, or that runs at full speed on a thread of its own without an event loop.

// 127.0.0.1 at the port; 0 lets the system pick.
sockaddr_in loopbackAddress(quint16 port);

struct ListenOptions
{
    int backlog = 4;
    // Added to the socket's type: SOCK_NONBLOCK, SOCK_CLOEXEC.
    int typeFlags = 0;
    // The receive buffer the accepted connections inherit; 0 leaves the system's.
    int receiveBuffer = 0;
};

// A TCP socket listening on 127.0.0.1 at a port the system picked, which goes to *port; -1 when
// that failed.
int listenOnLoopback(quint16 *port, const ListenOptions &options = {});
// A TCP socket connected to 127.0.0.1 at the port, trying again for a while in case the
// listener is still on its way; -1 when it never answered.
int connectToLoopback(quint16 port, int timeoutMs = 5000);
