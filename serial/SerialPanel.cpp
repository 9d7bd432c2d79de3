#include "serial/SerialPanel.h"

#include "components/SerialPortComponent.h"
#include "widgets/EventLabel.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

SerialPanel::SerialPanel(
    SerialControls &controls, SerialPortComponent &port, PeriodicTimer &timer, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_port(port)
    , m_timer(timer)
    , m_counters(controls.COMTxCount, controls.COMCountTx, controls.COMRxCount, controls.COMCountRx)
{
    connect(controls.COMCountTx, &EventLabel::DblClick, this, &SerialPanel::COMCountTx_DblClick);
    connect(controls.COMCountRx, &EventLabel::DblClick, this, &SerialPanel::COMCountRx_DblClick);
    connect(controls.COMReText, &TextArea::DblClick, this, &SerialPanel::COMReText_DblClick);
}

bool SerialPanel::PrimeComponent()
{
    return m_port.setCommPort(6) && m_port.setSettings(QStringLiteral("115200,n,8,1"))
        && m_port.setInBufferSize(1024) && m_port.setOutBufferSize(4096)
        && m_port.setInBufferCount(0) && m_port.setOutBufferCount(0);
}

void SerialPanel::COMCountTx_DblClick()
{
    m_counters.reset(PanelCounters::Label::Tx);
}

void SerialPanel::COMCountRx_DblClick()
{
    m_counters.reset(PanelCounters::Label::Rx);
}

void SerialPanel::COMReText_DblClick()
{
    m_controls.COMReText->setText(QString());
}
