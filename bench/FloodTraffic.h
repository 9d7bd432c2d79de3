#pragma once

#include <QByteArray>
#include <QString>

// What the floods are made of and how they are written, for the plain ends and the window's
// far ends alike.

constexpr qint64 MB = 1000 * 1000;
// What a plain reader asks of each read.
constexpr size_t readChunk = 128 * 1024;

// One block of 1 MiB the floods repeat: log lines with some Chinese in GB18030, or random bytes.
QByteArray floodBlock(bool random);

// Writes all of it to the descriptor, waiting for room when it does not block; false when the
// far end went away.
bool writeAll(int fd, const char *data, size_t size);
// Writes total bytes of block, repeated, as fast as the descriptor takes them.
void flood(int fd, const QByteArray &block, qint64 total);
// A file of total bytes of block, repeated, for sending; false when it could not be written.
bool writeFloodFile(const QString &path, const QByteArray &block, qint64 total);

// The UDP floods: datagrams of this size at full speed, or a burst as a sender catching up
// after a pause sends it followed by single datagrams some way apart.
constexpr int udpDatagrams = 100000;
constexpr int udpSize = 64;
constexpr int udpBurst = 5000;
constexpr int udpSingles = 20;
constexpr int udpSingleGapMs = 20;

// The datagrams of udpSize bytes, all 'u', from a socket of its own to 127.0.0.1 at the port.
QByteArray udpDatagram();
void sendDatagrams(quint16 port, int burst, int singles);
