#pragma once

#include "bench/FloodResult.h"

#include <QtGlobal>

// The plain ends each window case is set against, with the same traffic: a reader of the pty's
// slave or of a loopback socket reading as fast as the system gives, and a writer that sends a
// file with read(2) and write(2).

FloodResult plainSerialRead(bool random, qint64 total);
FloodResult plainTcpRead(qint64 total);
// Datagrams counted until the socket has been quiet for a while after the last send.
FloodResult plainUdpRead(int burst, int singles);

// A file of total bytes into the pty's slave, read on the master side.
FloodResult plainSerialFileWrite(qint64 total);
// A file of total bytes over loopback TCP to a reading peer.
FloodResult plainTcpFileWrite(qint64 total);
