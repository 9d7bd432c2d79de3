#include "net/NetworkPanel.h"

#include "components/SocketComponent.h"
#include "widgets/EventLabel.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

NetworkPanel::NetworkPanel(
    NetworkControls &controls, SocketComponent &socket, PeriodicTimer &timer, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_socket(socket)
    , m_timer(timer)
    , m_counters(controls.TCPTxCount, controls.TCPCountTx, controls.TCPRxCount, controls.TCPCountRx)
{
    connect(controls.TCPCountTx, &EventLabel::DblClick, this, &NetworkPanel::TCPCountTx_DblClick);
    connect(controls.TCPCountRx, &EventLabel::DblClick, this, &NetworkPanel::TCPCountRx_DblClick);
    connect(controls.TCPReText, &TextArea::DblClick, this, &NetworkPanel::TCPReText_DblClick);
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
    m_controls.TCPReText->setText(QString());
}
