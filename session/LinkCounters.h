#pragma once

#include <QObject>

// A link's TX and RX byte counts, each in the signed 32-bit range: an addition that would pass
// it is dropped, so a count never wraps.
class LinkCounters : public QObject
{
    Q_OBJECT

public:
    enum class Counter { Tx, Rx };

    explicit LinkCounters(QObject *parent = nullptr);

    qint32 tx() const { return m_tx; }
    qint32 rx() const { return m_rx; }

    void addTx(qint64 amount);
    void addRx(qint64 amount);
    // Zeroes the pair, the one named first.
    void reset(Counter first);

Q_SIGNALS:
    void txChanged(qint32 tx);
    void rxChanged(qint32 rx);

private:
    void setTx(qint32 tx);
    void setRx(qint32 rx);

    qint32 m_tx = 0;
    qint32 m_rx = 0;
};
