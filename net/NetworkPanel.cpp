/*
 * Turns clicks on the network controls and events from the session's socket into calls on the
 * session, and enables or disables the controls to suit the mode: client, server or UDP. The
 * constructor wires both sources up; a click then asks the session to connect, listen or bind, and
 * a disconnect from either side ends in showDisconnected(). The class keeps no mode of its own:
 * handlers read it from the two tick boxes as they run, so those boxes are locked while a link
 * opened under them is up.
 */
#include "net/NetworkPanel.h"

#include "components/SocketComponent.h"
#include "payload/NumberText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Port 0 would have the system pick a port the panel never shows.
constexpr int lowestPort = 1;
constexpr int highestPort = 65535;

} // namespace

NetworkPanel::NetworkPanel(NetworkControls &controls, NetworkSession &session, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_session(session)
    , m_view(*controls.networkView)
{
    m_view.attach({ controls.TCPCheckReHex, controls.TCPCheckSeHex, controls.TCPTextTimer,
        controls.TCPSend });
    // statusChanged reports only later changes, so the status of the moment is written here once.
    controls.TCPStatus->setText(NetworkStatusText(session.status()));
    connect(&session, &NetworkSession::statusChanged, this, &NetworkPanel::showStatus);
    // clicked comes after the box has changed and not for setChecked(), so the handlers read
    // isChecked() as the user's new choice.
    connect(controls.TCPCheckUDP, &QCheckBox::clicked, this, &NetworkPanel::TCPCheckUDP_Click);
    connect(
        controls.TCPCheckServer, &QCheckBox::clicked, this, &NetworkPanel::TCPCheckServer_Click);
    connect(controls.TCPConnect, &QPushButton::clicked, this, &NetworkPanel::TCPConnect_Click);
    connect(controls.TCPUDPServer, &QPushButton::clicked, this, &NetworkPanel::TCPUDPServer_Click);
    connect(controls.TCPClose, &QPushButton::clicked, this, &NetworkPanel::TCPClose_Click);
    connect(controls.TCPSend, &QPushButton::clicked, this, &NetworkPanel::TCPSend_Click);
    connect(controls.TCPCheckAuto, &QCheckBox::clicked, this, &NetworkPanel::TCPCheckAuto_Click);
    SocketComponent &socket = session.Winsock1();
    connect(&socket, &SocketComponent::ConnectEvent, this, &NetworkPanel::Winsock1_Connect);
    connect(&socket, &SocketComponent::ConnectionRequest, this,
        &NetworkPanel::Winsock1_ConnectionRequest);
    connect(&session, &NetworkSession::peerClosed, this, &NetworkPanel::Winsock1_Close);
}

// Ticking only moves the controls to UDP, where the server button starts the link instead of
// Connect; unticking moves them back and closes the socket as well.
void NetworkPanel::TCPCheckUDP_Click()
{
    if (m_controls.TCPCheckUDP->isChecked()) {
        m_controls.TCPCheckServer->setEnabled(false);
        m_controls.TCPConnect->setEnabled(false);
        m_controls.TCPUDPServer->setEnabled(true);
    } else {
        m_controls.TCPUDPServer->setEnabled(false);
        m_controls.TCPCheckServer->setEnabled(true);
        m_controls.TCPConnect->setEnabled(true);
        m_session.closeSocket();
    }
}

// Swaps the client's controls for the server button. Nothing listens yet: that takes a click on
// the button.
void NetworkPanel::TCPCheckServer_Click()
{
    const bool ticked = m_controls.TCPCheckServer->isChecked();
    m_controls.TCPIP->setEnabled(!ticked);
    m_controls.TCPConnect->setEnabled(!ticked);
    m_controls.TCPClose->setEnabled(!ticked);
    m_controls.TCPSend->setEnabled(!ticked);
    m_controls.TCPCheckUDP->setEnabled(!ticked);
    m_controls.TCPUDPServer->setEnabled(ticked);
}

void NetworkPanel::TCPConnect_Click()
{
    const std::optional<int> port = portNumber();
    if (!port) {
        return;
    }
    // No control changes here; Winsock1_Connect() does that once the socket reports the
    // connection.
    m_session.connectTo(m_controls.TCPIP->text(), *port);
}

void NetworkPanel::Winsock1_Connect()
{
    m_controls.TCPConnect->setEnabled(false);
    m_controls.TCPSend->setEnabled(true);
    m_controls.TCPClose->setEnabled(true);
    // The status is the session's, set as the connection came up.
    m_controls.TCPCheckServer->setEnabled(false);
    // With both boxes locked, showDisconnected() later finds the same mode that opened the link.
    m_controls.TCPCheckUDP->setEnabled(false);
    m_controls.TCPUDPServer->setEnabled(false);
}

void NetworkPanel::TCPUDPServer_Click()
{
    // The server box is asked first, so it decides if both are ticked.
    const bool server = m_controls.TCPCheckServer->isChecked();
    if (!server && !m_controls.TCPCheckUDP->isChecked()) {
        m_controls.TCPCheckServer->setEnabled(false);
        return;
    }
    const std::optional<int> port = portNumber();
    if (!port) {
        return;
    }
    // The server box is switched off only once the socket has taken the port, so a refused
    // listen or bind leaves the controls as they were.
    const bool showedLink = m_session.linkUp();
    // showedLink had to be read before this point: listen() and bind() may close the old link, and
    // linkUp() could not tell afterwards that one had been shown.
    if (server) {
        if (!m_session.listen(*port)) {
            // The link shown was closed on the way to the refusal.
            if (showedLink) {
                showDisconnected();
            }
            return;
        }
        // Send is not enabled yet: it waits for Winsock1_ConnectionRequest() to accept a peer.
        m_controls.TCPClose->setEnabled(true);
        m_controls.TCPCheckServer->setEnabled(false);
        return;
    }
    if (!m_session.bind(m_controls.TCPIP->text(), *port, m_controls.TCPPort->text())) {
        if (showedLink) {
            showDisconnected();
        }
        return;
    }
    m_controls.TCPCheckServer->setEnabled(false);
    m_controls.TCPUDPServer->setEnabled(false);
    m_controls.TCPCheckUDP->setEnabled(false);
    m_controls.TCPSend->setEnabled(true);
}

void NetworkPanel::Winsock1_ConnectionRequest(qint32 requestID)
{
    if (!m_session.accept(requestID)) {
        // The listener is gone with the Close; nothing listens any more.
        showDisconnected();
        return;
    }
    m_controls.TCPSend->setEnabled(true);
}

void NetworkPanel::TCPClose_Click()
{
    showDisconnected();
}

void NetworkPanel::Winsock1_Close()
{
    // The peer is gone: the panel shows it as a disconnect, so nothing claims the link or
    // keeps sending into it.
    showDisconnected();
}

bool NetworkPanel::SendBoxReady()
{
    return m_view.sendBoxReady();
}

void NetworkPanel::SendNetworkBox()
{
    // In the form ticked; a file on its way has the link to itself.
    m_view.sendBox();
}

void NetworkPanel::TCPSend_Click()
{
    SendNetworkBox();
}

void NetworkPanel::TCPCheckAuto_Click()
{
    const bool on = m_controls.TCPCheckAuto->isChecked();
    if (on) {
        m_view.startAutoSending();
    }
    m_view.showAutoSending(on, { m_controls.TCPSend, m_controls.TCPClose });
}

void NetworkPanel::showDisconnected()
{
    // Every step runs even when one before it fails.
    const bool udp = m_controls.TCPCheckUDP->isChecked();
    m_session.closeLink(udp);
    // Each mode gets back the controls that start it. Under UDP the server box stays off, as
    // TCPCheckUDP_Click() left it.
    if (udp) {
        m_controls.TCPUDPServer->setEnabled(true);
        m_controls.TCPCheckUDP->setEnabled(true);
    } else if (m_controls.TCPCheckServer->isChecked()) {
        m_controls.TCPCheckServer->setEnabled(true);
        m_controls.TCPIP->setEnabled(true);
        m_controls.TCPUDPServer->setEnabled(true);
    } else {
        m_controls.TCPConnect->setEnabled(true);
        m_controls.TCPCheckUDP->setEnabled(true);
        m_controls.TCPCheckServer->setEnabled(true);
    }
    m_controls.TCPSend->setEnabled(false);
}

void NetworkPanel::showStatus(NetworkStatus shown)
{
    QLabel *status = m_controls.TCPStatus;
    status->setText(NetworkStatusText(shown));
    const StatusColour colour = NetworkStatusColour(shown);
    // Kept changes the text alone, so a red set by an earlier status stays.
    if (colour == StatusColour::Kept) {
        return;
    }
    QPalette palette = status->palette();
    // Only WindowText is ever overwritten, so ButtonText still holds an ordinary colour with which
    // to undo a red.
    palette.setColor(QPalette::WindowText,
        colour == StatusColour::Red ? QColor(255, 0, 0) : palette.color(QPalette::ButtonText));
    status->setPalette(palette);
}

std::optional<int> NetworkPanel::portNumber() const
{
    const std::optional<qint32> port = WholeNumberFromText(m_controls.TCPPort->text());
    // No number, 0 and 65536 all come out as nothing, so callers need a single test before they
    // touch the session.
    if (!port || *port < lowestPort || *port > highestPort) {
        return std::nullopt;
    }
    return *port;
}
