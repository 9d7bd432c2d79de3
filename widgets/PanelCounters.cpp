/*
 * Writes both totals into the labels once, then again on each change signal; the labels are the
 * connections' context, so a deleted label is no longer written to.
 */
#include "widgets/PanelCounters.h"

#include "payload/Counters.h"
#include "session/LinkCounters.h"

#include <QLabel>

PanelCounters::PanelCounters(const LinkCounters &counters, QLabel *txLabel, QLabel *rxLabel)
{
    txLabel->setText(CounterLabelText(TxPrefix, counters.tx()));
    rxLabel->setText(CounterLabelText(RxPrefix, counters.rx()));
    QObject::connect(&counters, &LinkCounters::txChanged, txLabel,
        [txLabel](qint32 tx) { txLabel->setText(CounterLabelText(TxPrefix, tx)); });
    QObject::connect(&counters, &LinkCounters::rxChanged, rxLabel,
        [rxLabel](qint32 rx) { rxLabel->setText(CounterLabelText(RxPrefix, rx)); });
}
