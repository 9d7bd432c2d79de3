/*
 * Keeps two byte counts whose changes all pass through setters that signal only a real change, so
 * zeroing a zero count is silent.
 */
#include "session/LinkCounters.h"

#include "payload/Counters.h"

LinkCounters::LinkCounters(QObject *parent)
    : QObject(parent)
{ }

void LinkCounters::addTx(qint64 amount)
{
    setTx(AddToCounter(m_tx, amount));
}

void LinkCounters::addRx(qint64 amount)
{
    setRx(AddToCounter(m_rx, amount));
}

void LinkCounters::reset(Counter first)
{
    if (first == Counter::Tx) {
        setTx(0);
        setRx(0);
    } else {
        setRx(0);
        setTx(0);
    }
}

void LinkCounters::setTx(qint32 tx)
{
    if (tx != m_tx) {
        // Stored before the signal, so a slot that asks tx() gets the new count.
        m_tx = tx;
        Q_EMIT txChanged(m_tx);
    }
}

void LinkCounters::setRx(qint32 rx)
{
    if (rx != m_rx) {
        m_rx = rx;
        Q_EMIT rxChanged(m_rx);
    }
}
