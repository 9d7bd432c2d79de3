#pragma once

#include <QtGlobal>

class QLabel;

// One panel's TX and RX counters (fields of the window) with the labels that show them.
class PanelCounters
{
public:
    enum class Label { Tx, Rx };

    PanelCounters(qint32 &tx, QLabel *txLabel, qint32 &rx, QLabel *rxLabel);

    void addTx(qint64 amount);
    void addRx(qint64 amount);
    // Bytes counted as sent that a close dropped. They were the last ones counted, so a reset
    // since then took them off already, in whole or in part: TX never goes below 0.
    void takeBackTx(qint64 amount);
    // ResetPanelCounters: the double-clicked label's counter first, then the other.
    void reset(Label doubleClicked);

private:
    void resetTx();
    void resetRx();

    qint32 &m_tx;
    QLabel *m_txLabel;
    qint32 &m_rx;
    QLabel *m_rxLabel;
};
