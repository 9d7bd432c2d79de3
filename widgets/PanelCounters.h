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
