#pragma once

#include "payload/Arrival.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One crossing of a link: bytes the system took to send, or an arrival as it was read off the
// line. Each send and each arrival is told once, in the order they crossed.
struct Traffic
{
    enum class Direction { Received, Sent };
    // Who put a send on the link; an arrival is the peer's. A command list sends a payload row
    // as List, each send of a sequence as Step, and an automatic reply as Reply.
    enum class Origin { Peer, SendBox, Probe, File, List, Step, Reply };

    Direction direction = Direction::Received;
    Origin origin = Origin::Peer;
    QByteArray bytes;
    // Of an arrival of datagrams: where each starts and who sent it.
    QList<Arrival::Datagram> datagrams;
    // When it crossed: local wall-clock milliseconds since the epoch, and a steady clock's
    // nanoseconds for the time between two crossings.
    qint64 wallMs = 0;
    qint64 steadyNs = 0;

    // The probe ("+++") goes on the link but is not counted as sent.
    bool counted() const { return origin != Origin::Probe; }
};

Q_DECLARE_METATYPE(Traffic)
