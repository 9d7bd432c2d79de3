#include "net/NetworkPanel.h"

#include "app/EventLabel.h"
#include "app/Form1.h"
#include "app/TextArea.h"

NetworkPanel::NetworkPanel(Form1 &form)
    : QObject(&form)
    , m_form(form)
    , m_counters(form.TCPTxCount, form.TCPCountTx, form.TCPRxCount, form.TCPCountRx)
{
    connect(form.TCPCountTx, &EventLabel::DblClick, this, &NetworkPanel::TCPCountTx_DblClick);
    connect(form.TCPCountRx, &EventLabel::DblClick, this, &NetworkPanel::TCPCountRx_DblClick);
    connect(form.TCPReText, &TextArea::DblClick, this, &NetworkPanel::TCPReText_DblClick);
}

void NetworkPanel::TCPCountTx_DblClick()
{
    m_counters.reset(PanelCounters::Label::Tx);
}

void NetworkPanel::TCPCountRx_DblClick()
{
    m_counters.reset(PanelCounters::Label::Rx);
}

void NetworkPanel::TCPReText_DblClick()
{
    m_form.TCPReText->setText(QString());
}
