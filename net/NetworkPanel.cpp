#include "net/NetworkPanel.h"

#include "components/SocketComponent.h"
#include "payload/Counters.h"
#include "payload/NumberText.h"
#include "widgets/EventLabel.h"
#include "widgets/PeriodicTimer.h"
#include "widgets/TextArea.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Port 0 would have the system pick a port the panel never shows.
constexpr int lowestPort = 1;
constexpr int highestPort = 65535;
// A piece of a file sent at once over TCP; over UDP it goes as datagrams of at most this.
constexpr qint64 filePieceSize = 256 * 1024;
constexpr qint64 fileDatagramSize = FileSource::DatagramPieceSize;

} // namespace

NetworkPanel::NetworkPanel(
    NetworkControls &controls, NetworkSession &session, PeriodicTimer &timer, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_session(session)
    , m_socket(session.Winsock1())
    , m_timer(timer)
    , m_counters(session.counters(), controls.TCPCountTx, controls.TCPCountRx)
    , m_receiver(*controls.TCPReText, session.counters())
    , m_files({ QStringLiteral("net"), controls.Frame3, controls.TCPReText, controls.TCPSeText,
          controls.TCPSend, &session.counters() })
    , m_seBytes(controls.TCPSeText)
{
    controls.TCPStatus->setText(NetworkStatusText(session.status()));
    connect(&session, &NetworkSession::statusChanged, this, &NetworkPanel::showStatus);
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
    connect(&socket, &SocketComponent::DataArrival, this, &NetworkPanel::Winsock1_DataArrival);
    connect(controls.TCPCountTx, &EventLabel::DblClick, this, &NetworkPanel::TCPCountTx_DblClick);
    connect(controls.TCPCountRx, &EventLabel::DblClick, this, &NetworkPanel::TCPCountRx_DblClick);
    connect(controls.TCPReText, &TextArea::DblClick, this, &NetworkPanel::TCPReText_DblClick);

    // A recording whose disk fell behind holds the TCP peer back through the socket.
    connect(&m_files, &PanelFiles::recordingBehind, &socket, &SocketComponent::HoldArrivals);
    connect(&m_receiver, &Receiver::arrived, &m_files, &PanelFiles::recordArrival);
    connect(&socket, &SocketComponent::Sent, &m_files, &PanelFiles::recordSent);
    connect(&socket, &SocketComponent::LinkEvent, &m_files, &PanelFiles::recordLinkEvent);
    connect(&socket, &SocketComponent::SendProgress, &m_files, &PanelFiles::linkHasRoom);
    // A file needs a peer to go to: a listener without one shows a link but takes nothing.
    m_files.setFileLink([this](const QByteArray &piece) { return sendFilePiece(piece); },
        filePieceSize,
        [this] {
            return m_socket.state() == SocketComponent::State::Connected
                || m_socket.state() == SocketComponent::State::Bound;
        });
}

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
        m_socket.Close();
    }
}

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
    m_session.connectTo(m_controls.TCPIP->text(), *port);
}

void NetworkPanel::Winsock1_Connect()
{
    m_controls.TCPConnect->setEnabled(false);
    m_controls.TCPSend->setEnabled(true);
    m_controls.TCPClose->setEnabled(true);
    // The status is the session's, set as the connection came up.
    m_controls.TCPCheckServer->setEnabled(false);
    m_controls.TCPCheckUDP->setEnabled(false);
    m_controls.TCPUDPServer->setEnabled(false);
}

void NetworkPanel::TCPUDPServer_Click()
{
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
    if (server) {
        if (!listenOnPort(*port)) {
            // The link shown was closed on the way to the refusal.
            if (showedLink) {
                showDisconnected();
            }
            return;
        }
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
    return m_seBytes.ready(
        m_controls.TCPCheckSeHex->isChecked() ? SendBoxBytes::Form::Hex : SendBoxBytes::Form::Text);
}

void NetworkPanel::SendNetworkBox()
{
    // A file on its way has the link to itself.
    if (m_files.isSendingFile()) {
        return;
    }
    // Converted once after each change of the box, not at every send.
    if (m_controls.TCPCheckSeHex->isChecked()) {
        const QByteArray &bytes = m_seBytes.bytes(SendBoxBytes::Form::Hex);
        const bool accepted = m_socket.SendData(bytes);
        m_session.counters().addTx(HexSendAmount(bytes, accepted));
    } else {
        const QByteArray &text = m_seBytes.bytes(SendBoxBytes::Form::Text);
        const bool accepted = m_socket.SendData(text);
        m_session.counters().addTx(TextSendAmount(text, accepted));
    }
}

void NetworkPanel::TCPSend_Click()
{
    SendNetworkBox();
}

void NetworkPanel::TCPCheckAuto_Click()
{
    if (m_controls.TCPCheckAuto->isChecked()) {
        // A period the timer refuses leaves the previous one in force.
        if (const std::optional<qint32> period = PeriodFromText(m_controls.TCPTextTimer->text())) {
            m_timer.setInterval(*period);
        }
        m_timer.setEnabled(true);
        m_controls.TCPTextTimer->setEnabled(false);
        m_controls.TCPSend->setEnabled(false);
        m_controls.TCPClose->setEnabled(false);
    } else {
        m_controls.TCPTextTimer->setEnabled(true);
        m_controls.TCPSend->setEnabled(true);
        m_controls.TCPClose->setEnabled(true);
    }
}

void NetworkPanel::Winsock1_DataArrival(const Arrival &arrival)
{
    m_receiver.take(arrival, m_controls.TCPCheckReHex->isChecked());
}

void NetworkPanel::TCPCountTx_DblClick()
{
    m_session.counters().reset(LinkCounters::Counter::Tx);
}

void NetworkPanel::TCPCountRx_DblClick()
{
    m_session.counters().reset(LinkCounters::Counter::Rx);
}

void NetworkPanel::TCPReText_DblClick()
{
    m_controls.TCPReText->setText(QString());
}

void NetworkPanel::showDisconnected()
{
    m_receiver.endLink(m_controls.TCPCheckReHex->isChecked());
    m_files.linkEnded();
    // Every step runs even when one before it fails.
    const bool udp = m_controls.TCPCheckUDP->isChecked();
    m_session.closeLink(udp);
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
    if (colour == StatusColour::Kept) {
        return;
    }
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText,
        colour == StatusColour::Red ? QColor(255, 0, 0) : palette.color(QPalette::ButtonText));
    status->setPalette(palette);
}

std::optional<int> NetworkPanel::portNumber() const
{
    const std::optional<qint32> port = WholeNumberFromText(m_controls.TCPPort->text());
    if (!port || *port < lowestPort || *port > highestPort) {
        return std::nullopt;
    }
    return *port;
}

bool NetworkPanel::listenOnPort(int port)
{
    // Listening again drops the peer served.
    m_receiver.endLink(m_controls.TCPCheckReHex->isChecked());
    m_files.linkEnded();
    return m_session.listen(port);
}

qint64 NetworkPanel::sendFilePiece(const QByteArray &piece)
{
    if (m_socket.Protocol() != SocketComponent::ProtocolUdp) {
        return m_socket.SendData(piece) ? piece.size() : 0;
    }
    qint64 taken = 0;
    while (taken < piece.size()) {
        const qint64 size = qMin(fileDatagramSize, piece.size() - taken);
        if (!m_socket.SendData(piece.sliced(taken, size))) {
            break;
        }
        taken += size;
    }
    return taken;
}
