#pragma once

#include "net/NetworkControls.h"
#include "widgets/PanelCounters.h"

#include <QObject>

class PeriodicTimer;
class SocketComponent;

// The network panel's handlers: they see the panel's controls, the socket component and the
// window's shared timer, nothing else of the window.
class NetworkPanel : public QObject
{
    Q_OBJECT

public:
    NetworkPanel(NetworkControls &controls, SocketComponent &socket, PeriodicTimer &timer,
        QObject *parent = nullptr);

    PanelCounters &counters() { return m_counters; }

    void TCPCountTx_DblClick();
    void TCPCountRx_DblClick();
    void TCPReText_DblClick();

private:
    NetworkControls &m_controls;
    SocketComponent &m_socket;
    PeriodicTimer &m_timer;
    PanelCounters m_counters;
};
