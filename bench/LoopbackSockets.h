#pragma once

#include <QtGlobal>

#include <netinet/in.h>

// Plain sockets for the benchmarks' far ends, on the loopback interface only.

// 127.0.0.1 at the port; 0 lets the system pick.
sockaddr_in loopbackAddress(quint16 port);
// A TCP socket listening on 127.0.0.1 at a port the system picked, which goes to *port. Ends the
// process when that fails: a benchmark without its peer measures nothing.
int listenOnLoopback(quint16 *port);
