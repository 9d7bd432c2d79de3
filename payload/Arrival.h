#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// What came off a line at once, exactly as it came, carried up from the component to whoever
// shows, counts or keeps it.
struct Arrival
{
    // Where one datagram of the arrival starts in bytes, and who sent it ("address:port").
    struct Datagram
    {
        qsizetype offset = 0;
        QString from;
    };

    QByteArray bytes;
    // Empty on a stream; one entry per datagram otherwise, in order.
    QList<Datagram> datagrams;
};

Q_DECLARE_METATYPE(Arrival)
