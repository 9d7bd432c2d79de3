/*
 * Runs a serial port as a session link: it opens and closes the port, keeps the control lines as
 * wanted while closed, and sets them after each open. What the component reports comes in through
 * onComm and onLinkEvent. Timers poll the modem lines into m_lines, end a pulse and look for a
 * lost device. The line failure and whether it was told belong to one open, and applyLines resets
 * both. m_lost and m_reconnect together decide whether the search for the device runs.
 */
#include "session/SerialSession.h"

#include <QFileInfo>

namespace {

// A piece of a file sent at once; the next follows when the port has sent it.
constexpr qint64 filePieceSize = 64 * 1024;

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Any value but the two named reads as none.
QString flowName(int flow)
{
    switch (flow) {
    case SerialPortComponent::FlowRtsCts:
        return QStringLiteral("RTS/CTS");
    case SerialPortComponent::FlowXonXoff:
        return QStringLiteral("XON/XOFF");
    default:
        return QStringLiteral("none");
    }
}

// A modem input line: its bit in what Lines() returns, and the name its changes are noted under.
struct InputLine
{
    int bit;
    const char *name;
};

constexpr InputLine inputLineNames[] = {
    { SerialPortComponent::LineCts, "CTS" },
    { SerialPortComponent::LineDsr, "DSR" },
    { SerialPortComponent::LineDcd, "DCD" },
    { SerialPortComponent::LineRi, "RI" },
};

} // namespace

SerialSession::SerialSession(std::unique_ptr<SerialPortComponent> port, QObject *parent)
    : LinkSession(QStringLiteral("com"), parent)
    , m_port(std::move(port))
{
    SerialPortComponent *link = m_port.get();
    connect(link, &SerialPortComponent::OnComm, this, &SerialSession::onComm);
    connect(link, &SerialPortComponent::Sent, this, &SerialSession::takeSent);
    connect(link, &SerialPortComponent::Unsent, this, &SerialSession::takeUnsent);
    m_watch.setInterval(LinesPollMs);
    connect(&m_watch, &QTimer::timeout, this, &SerialSession::watchLines);
    m_pulseEnd.setSingleShot(true);
    m_pulseEnd.setTimerType(Qt::PreciseTimer);
    connect(&m_pulseEnd, &QTimer::timeout, this, &SerialSession::endPulse);
    // The component takes the session's default here, so both agree before the first open.
    m_port->setFlowControl(m_flowControl);
    connect(link, &SerialPortComponent::LinkEvent, this, &SerialSession::onLinkEvent);
    m_replugPoll.setInterval(ReplugPollMs);
    connect(&m_replugPoll, &QTimer::timeout, this, &SerialSession::lookForDevice);
}

SerialSession::~SerialSession() = default;

bool SerialSession::setPortOpen(bool open)
{
    m_port->setPortOpen(open);
    // What the component says afterwards counts, not what was asked for. A failed open leaves
    // m_lost set, so the search for a lost device goes on.
    const bool now = m_port->PortOpen();
    if (!now) {
        endLink();
    } else if (m_lost) {
        m_lost = false;
        watchForDevice();
    }
    const bool opened = now && !m_open;
    // Opening an open port, or a close that fails, neither touches the lines nor emits anything.
    if (now != m_open) {
        // Set before applyLines, because watchLines gives up at once while m_open is false.
        m_open = now;
        if (opened) {
            applyLines();
        } else {
            // A pulse still running is dropped with the port; the next open sets the lines from
            // the wanted states again.
            m_watch.stop();
            m_pulseEnd.stop();
            m_lines = -1;
            Q_EMIT linesChanged(m_lines);
        }
        Q_EMIT openChanged(now);
    }
    return now;
}

bool SerialSession::linkUp() const
{
    return m_port->PortOpen();
}

bool SerialSession::canSend() const
{
    return m_port->PortOpen();
}

bool SerialSession::write(const QByteArray &bytes)
{
    return m_port->Output(bytes);
}

qint64 SerialSession::filePieceSize() const
{
    // The :: picks the constant above; the bare name would mean this method.
    return ::filePieceSize;
}

void SerialSession::onComm(int commEvent, const QByteArray &input)
{
    switch (commEvent) {
    case SerialPortComponent::CommEventReceive:
        takeArrival(Arrival { input, {} });
        break;
    case SerialPortComponent::CommEventSend:
        fileLinkHasRoom();
        break;
    case SerialPortComponent::CommEventPortLost:
        endLink();
        m_watch.stop();
        m_pulseEnd.stop();
        m_lines = -1;
        Q_EMIT linesChanged(m_lines);
        m_open = false;
        // The whole loss is recorded before openChanged and portLost go out, so their slots can
        // read isLost, lostDevice and lostAt. The port number is kept because the component may be
        // set to another port before the device returns.
        m_lost = true;
        m_lostPort = m_port->CommPort();
        m_lostDevice = m_port->DevicePath(m_lostPort);
        m_lostAt = QDateTime::currentDateTime();
        watchForDevice();
        Q_EMIT openChanged(false);
        Q_EMIT portLost();
        break;
    default:
        break;
    }
}

// While closed only the wanted state is stored. While open the port has to take the level first,
// so a refusal leaves m_dtr as it was and emits no settings change.
void SerialSession::setDtr(bool on)
{
    if (m_open && !linesUsable()) {
        return;
    }
    if (m_open && !m_port->setDtr(on)) {
        refuseLines();
        return;
    }
    const bool changed = on != m_dtr;
    m_dtr = on;
    if (m_open) {
        note(QStringLiteral("DTR ") + onOff(on));
        // Read at once, so that the change shows without waiting for the next 20 ms poll.
        watchLines();
    }
    if (changed) {
        Q_EMIT lineSettingsChanged();
    }
}

// Follows the same steps as setDtr.
void SerialSession::setRts(bool on)
{
    if (m_open && !linesUsable()) {
        return;
    }
    if (m_open && !m_port->setRts(on)) {
        refuseLines();
        return;
    }
    const bool changed = on != m_rts;
    m_rts = on;
    if (m_open) {
        note(QStringLiteral("RTS ") + onOff(on));
        watchLines();
    }
    if (changed) {
        Q_EMIT lineSettingsChanged();
    }
}

void SerialSession::setFlowControl(int flow)
{
    // The component judges the value even while the port is closed; one it rejects changes nothing
    // here.
    if (!m_port->setFlowControl(flow)) {
        return;
    }
    const bool changed = flow != m_flowControl;
    m_flowControl = flow;
    if (m_open) {
        note(QStringLiteral("flow control ") + flowName(flow));
    }
    if (changed) {
        Q_EMIT lineSettingsChanged();
    }
}

void SerialSession::setPulseMs(int ms)
{
    // Both limits are allowed. The present value returns too, so the signal always means a change.
    if (ms < MinPulseMs || ms > MaxPulseMs || ms == m_pulseMs) {
        return;
    }
    m_pulseMs = ms;
    Q_EMIT lineSettingsChanged();
}

void SerialSession::pulse(Line line)
{
    if (!m_open || !linesUsable()) {
        return;
    }
    // m_pulsing remembers one line only. Without ending the first pulse here, a DTR pulse cut
    // short by an RTS pulse would leave DTR inverted.
    if (m_pulseEnd.isActive()) {
        endPulse();
    }
    // The level sent is the opposite of the wanted one, while m_dtr and m_rts stay untouched for
    // endPulse to go back to. With RTS wanted on, the pulse drops it.
    const bool ok = line == Line::Dtr ? m_port->setDtr(!m_dtr) : m_port->setRts(!m_rts);
    if (!ok) {
        refuseLines();
        return;
    }
    m_pulsing = line;
    m_pulseEnd.start(m_pulseMs);
    note(QStringLiteral("%1 pulse %2 ms")
             .arg(line == Line::Dtr ? QStringLiteral("DTR") : QStringLiteral("RTS"))
             .arg(m_pulseMs));
    watchLines();
}

void SerialSession::endPulse()
{
    // pulse() also calls this before the time is up, so the timer may still be running.
    m_pulseEnd.stop();
    if (!m_open) {
        return;
    }
    // Back to the state wanted, which a click during the pulse may have changed.
    if (m_pulsing == Line::Dtr) {
        m_port->setDtr(m_dtr);
    } else {
        m_port->setRts(m_rts);
    }
    watchLines();
}

void SerialSession::sendBreak(int ms)
{
    if (!m_open || !linesUsable()) {
        return;
    }
    if (!m_port->sendBreak(ms)) {
        refuseLines();
        return;
    }
    note(QStringLiteral("break %1 ms").arg(ms));
}

void SerialSession::applyLines()
{
    // A fresh open forgets the last one's refusal. With m_lines at -1 the first good read always
    // differs, so linesChanged is emitted even when every line is off.
    m_refusalTold = false;
    m_lineFailure.clear();
    m_lines = -1;
    // Flow control went with the open; the lines follow at once, so the open's own raising of
    // DTR and RTS lasts as short as it can.
    note(QStringLiteral("flow control ") + flowName(m_flowControl));
    const bool dtrSet = m_port->setDtr(m_dtr);
    // Under RTS/CTS the handshake drives RTS, so the line is left alone and counts as set.
    const bool rtsSet = m_flowControl == SerialPortComponent::FlowRtsCts || m_port->setRts(m_rts);
    // A port without modem lines still counts as open. The reason is kept and polling does not
    // start, but m_refusalTold stays false, so the first line action still announces the refusal.
    if (!dtrSet || !rtsSet) {
        m_lineFailure = m_port->lineFailure();
        note(QStringLiteral("no modem lines: ") + m_lineFailure);
        return;
    }
    note(QStringLiteral("DTR ") + onOff(m_dtr));
    note(QStringLiteral("RTS ") + onOff(m_rts));
    watchLines();
    m_watch.start();
}

void SerialSession::watchLines()
{
    if (!m_open || !m_lineFailure.isEmpty()) {
        m_watch.stop();
        return;
    }
    const int lines = m_port->Lines();
    // A failed read ends the polling but does not return: lines that were on are still noted as
    // off, and -1 is emitted below.
    if (lines < 0) {
        m_lineFailure = m_port->lineFailure();
        m_watch.stop();
    }
    if (lines == m_lines) {
        return;
    }
    // The input lines found on at the open count as changes from off.
    const int before = qMax(m_lines, 0);
    // With CTS on before and CTS and DSR on now, only "DSR on" is noted. The test for lines >= 0
    // is needed because -1 has every bit set and would read as all lines on.
    for (const InputLine &input : inputLineNames) {
        const bool on = lines >= 0 && (lines & input.bit) != 0;
        if (on != ((before & input.bit) != 0)) {
            note(QLatin1String(input.name) + u' ' + onOff(on));
        }
    }
    m_lines = lines;
    Q_EMIT linesChanged(m_lines);
}

// Called before line actions on an open port. A failure stored earlier, by applyLines or by a
// poll, is told here at the first action; later ones get false without another word.
bool SerialSession::linesUsable()
{
    if (m_refusalTold) {
        return false;
    }
    if (m_lineFailure.isEmpty()) {
        return true;
    }
    refuseLines();
    return false;
}

void SerialSession::refuseLines()
{
    // Empty when a port call has just failed; coming from linesUsable the reason is already stored
    // and is kept.
    if (m_lineFailure.isEmpty()) {
        m_lineFailure = m_port->lineFailure();
    }
    m_watch.stop();
    if (m_refusalTold) {
        return;
    }
    m_refusalTold = true;
    note(QStringLiteral("line control refused: ") + m_lineFailure);
    Q_EMIT lineControlRefused(m_port->DevicePath(m_port->CommPort()), m_lineFailure);
}

void SerialSession::onLinkEvent(const QString &what)
{
    // Without this, a device that is present but not ready would bring in the events of a failed
    // try five times a second. Once the port is open they pass.
    if (m_reopening && !m_port->PortOpen()) {
        return;
    }
    takeLinkEvent(what);
}

void SerialSession::setReconnects(bool on)
{
    m_reconnect = on;
    watchForDevice();
}

// Has to be called after any change of m_lost or m_reconnect. A running timer is left alone, since
// starting it again would put off the next look.
void SerialSession::watchForDevice()
{
    if (m_lost && m_reconnect) {
        if (!m_replugPoll.isActive()) {
            m_replugPoll.start();
        }
    } else {
        m_replugPoll.stop();
    }
}

// One look per tick. A try that fails leaves m_lost and the timer as they are, so the next tick
// tries again.
void SerialSession::lookForDevice()
{
    // Read from the table as the open reads it: a by-id link follows its adapter to any number.
    if (!QFileInfo::exists(m_port->DevicePath(m_lostPort))) {
        return;
    }
    // The port that went, though an open of another one was tried meanwhile.
    m_port->setCommPort(m_lostPort);
    // A node that udev has not given its group yet, or that a prober holds for a moment, is
    // tried again at the next poll.
    m_reopening = true;
    const bool back = m_port->setPortOpen(true) && m_port->PortOpen();
    m_reopening = false;
    if (!back) {
        return;
    }
    // The component was opened directly, not through this class's setPortOpen, so the state and
    // signals handled there are repeated here. m_lost is cleared first, so that watchForDevice
    // stops the search.
    m_lost = false;
    watchForDevice();
    note(QStringLiteral("port back"));
    m_open = true;
    // As after any open: the lines kept, and watched.
    applyLines();
    Q_EMIT openChanged(true);
    Q_EMIT portBack();
}
