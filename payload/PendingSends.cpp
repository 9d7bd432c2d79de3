/*
 * Queues accepted sends and tracks how far into the oldest the system has got; m_waiting stays the
 * sum of the queued sizes less m_takenOfFirst.
 */
#include "payload/PendingSends.h"

void PendingSends::add(const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        m_sends.append(bytes);
        m_waiting += bytes.size();
    }
}

QList<QByteArray> PendingSends::take(qint64 count)
{
    QList<QByteArray> gone;
    count = qMin(count, m_waiting);
    m_waiting -= qMax<qint64>(count, 0);
    while (count > 0) {
        const qint64 rest = m_sends.first().size() - m_takenOfFirst;
        // With sends of 5 and 3 bytes, a count of 6 returns the first and leaves m_takenOfFirst at
        // 1.
        if (count < rest) {
            m_takenOfFirst += count;
            break;
        }
        count -= rest;
        m_takenOfFirst = 0;
        gone.append(m_sends.takeFirst());
    }
    return gone;
}

PendingSends::Ending PendingSends::end()
{
    Ending ending;
    if (!m_sends.isEmpty()) {
        ending.went = m_sends.first().first(m_takenOfFirst);
    }
    ending.dropped = m_waiting;
    m_sends.clear();
    m_takenOfFirst = 0;
    m_waiting = 0;
    return ending;
}
