#pragma once

#include "net/NetworkControls.h"
#include "session/NetworkSession.h"
#include "widgets/PanelView.h"

#include <QObject>

#include <optional>

// The network panel's handlers: they see the panel's controls and its session, nothing else of
// the window.
class NetworkPanel : public QObject
{
    Q_OBJECT

public:
    NetworkPanel(NetworkControls &controls, NetworkSession &session, QObject *parent = nullptr);

    PanelView &view() { return m_view; }

    void TCPCheckUDP_Click();
    void TCPCheckServer_Click();
    void TCPConnect_Click();
    void Winsock1_Connect();
    void TCPUDPServer_Click();
    void Winsock1_ConnectionRequest(qint32 requestID);
    void TCPClose_Click();
    void Winsock1_Close();

    // Whether the send box's bytes are at hand: after a change, a large box is converted between
    // other events, and the tick passes the panel by until then.
    bool SendBoxReady();
    // Run by the send button and by the window's tick.
    void SendNetworkBox();
    void TCPSend_Click();
    void TCPCheckAuto_Click();

private:
    // The steps of the "断 开" click for the mode in force.
    void showDisconnected();
    void showStatus(NetworkStatus status);
    std::optional<int> portNumber() const;

    NetworkControls &m_controls;
    NetworkSession &m_session;
    PanelView &m_view;
};
