#pragma once

#include "bench/FloodResult.h"

#include <QtGlobal>

// The plain ends each window case is set against, with the same traffic: a reader of the pty's
// slave or of a loopback socket reading as fast as the system gives, and a writer that sends a
// file with read(2) and write(2).

FloodResult plainSerialRead(bool random, qint64 total);
// With kept > 0 the reader reads into the next part of a buffer of that many bytes, round and
// round, as a box that keeps the newest bytes must hold them: what holding them costs alone.
FloodResult plainTcpRead(qint64 total, qint64 kept = 0);
// Datagrams counted until the socket has been quiet for a while after the last send.
FloodResult plainUdpRead(int burst, int singles);

// A file of total bytes into the pty's slave, read on the master side.
FloodResult plainSerialFileWrite(qint64 total);
// A file of total bytes over loopback TCP to a reading peer.
FloodResult plainTcpFileWrite(qint64 total);
