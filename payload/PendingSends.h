#pragma once

#include <QByteArray>
#include <QList>

// Sends a link accepted that the system has not taken yet, oldest first. A send is handed back
// once all of it is gone; whatever is still here when the link closes never left.
class PendingSends
{
public:
    void add(const QByteArray &bytes);
    // The system took count more bytes; gives the sends that are now wholly gone, in order.
    QList<QByteArray> take(qint64 count);

    struct Ending
    {
        // The part of the oldest send that did go; empty when none of it did.
        QByteArray went;
        qint64 dropped = 0;
    };
    // Empties the queue: what went of its oldest send, and how many bytes stayed behind.
    Ending end();

    // Bytes accepted and not yet taken.
    qint64 waiting() const { return m_waiting; }
    bool isEmpty() const { return m_sends.isEmpty(); }

private:
    QList<QByteArray> m_sends;
    // How much of the oldest send the system took already.
    qint64 m_takenOfFirst = 0;
    qint64 m_waiting = 0;
};
