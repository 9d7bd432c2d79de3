#pragma once

#include "app/PanelCounters.h"

#include <QObject>

class Form1;

// The network panel's handlers, working on the window's controls and its socket component.
class NetworkPanel : public QObject
{
    Q_OBJECT

public:
    explicit NetworkPanel(Form1 &form);

    PanelCounters &counters() { return m_counters; }

    void TCPCountTx_DblClick();
    void TCPCountRx_DblClick();
    void TCPReText_DblClick();

private:
    Form1 &m_form;
    PanelCounters m_counters;
};
