#pragma once

#include "app/PanelCounters.h"

#include <QObject>

class Form1;

// The serial panel's handlers, working on the window's controls and its serial component.
class SerialPanel : public QObject
{
    Q_OBJECT

public:
    explicit SerialPanel(Form1 &form);

    PanelCounters &counters() { return m_counters; }

    // The last step of the window's load; stops at the first value the component refuses.
    bool PrimeComponent();

    void COMCountTx_DblClick();
    void COMCountRx_DblClick();
    void COMReText_DblClick();

private:
    Form1 &m_form;
    PanelCounters m_counters;
};
