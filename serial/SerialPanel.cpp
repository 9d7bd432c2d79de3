#include "serial/SerialPanel.h"

#include "app/EventLabel.h"
#include "app/Form1.h"
#include "app/TextArea.h"
#include "components/SerialPortComponent.h"

SerialPanel::SerialPanel(Form1 &form)
    : QObject(&form)
    , m_form(form)
    , m_counters(form.COMTxCount, form.COMCountTx, form.COMRxCount, form.COMCountRx)
{
    connect(form.COMCountTx, &EventLabel::DblClick, this, &SerialPanel::COMCountTx_DblClick);
    connect(form.COMCountRx, &EventLabel::DblClick, this, &SerialPanel::COMCountRx_DblClick);
    connect(form.COMReText, &TextArea::DblClick, this, &SerialPanel::COMReText_DblClick);
}

bool SerialPanel::PrimeComponent()
{
    SerialPortComponent &port = *m_form.MSComm1;
    return port.setCommPort(6) && port.setSettings(QStringLiteral("115200,n,8,1"))
        && port.setInBufferSize(1024) && port.setOutBufferSize(4096) && port.setInBufferCount(0)
        && port.setOutBufferCount(0);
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
    m_form.COMReText->setText(QString());
}
