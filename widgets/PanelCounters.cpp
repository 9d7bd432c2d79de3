#include "widgets/PanelCounters.h"

#include "payload/Counters.h"

#include <QLabel>

PanelCounters::PanelCounters(qint32 &tx, QLabel *txLabel, qint32 &rx, QLabel *rxLabel)
    : m_tx(tx)
    , m_txLabel(txLabel)
    , m_rx(rx)
    , m_rxLabel(rxLabel)
{ }

void PanelCounters::addTx(qint64 amount)
{
    m_tx = AddToCounter(m_tx, amount);
    m_txLabel->setText(CounterLabelText(TxPrefix, m_tx));
}

void PanelCounters::addRx(qint64 amount)
{
    m_rx = AddToCounter(m_rx, amount);
    m_rxLabel->setText(CounterLabelText(RxPrefix, m_rx));
}

void PanelCounters::takeBackTx(qint64 amount)
{
    m_tx = static_cast<qint32>(qMax<qint64>(0, qint64(m_tx) - qMax<qint64>(amount, 0)));
    m_txLabel->setText(CounterLabelText(TxPrefix, m_tx));
}

void PanelCounters::reset(Label doubleClicked)
{
    if (doubleClicked == Label::Tx) {
        resetTx();
        resetRx();
    } else {
        resetRx();
        resetTx();
    }
}

void PanelCounters::resetTx()
{
    m_txLabel->setText(CounterLabelText(TxPrefix, 0));
    m_tx = 0;
}

void PanelCounters::resetRx()
{
    m_rxLabel->setText(CounterLabelText(RxPrefix, 0));
    m_rx = 0;
}
