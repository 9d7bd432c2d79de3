#include "session/SerialSession.h"

#include <QFileInfo>

namespace {

// A piece of a file sent at once; the next follows when the port has sent it.
constexpr qint64 filePieceSize = 64 * 1024;

} // namespace

SerialSession::SerialSession(std::unique_ptr<SerialPortComponent> port, QObject *parent)
    : LinkSession(QStringLiteral("com"), parent)
    , m_port(std::move(port))
{
    SerialPortComponent *link = m_port.get();
    connect(link, &SerialPortComponent::OnComm, this, &SerialSession::onComm);
    connect(link, &SerialPortComponent::Sent, this, &SerialSession::takeSent);
    connect(link, &SerialPortComponent::Unsent, this, &SerialSession::takeUnsent);
    connect(link, &SerialPortComponent::LinkEvent, this, &SerialSession::onLinkEvent);
    m_replugPoll.setInterval(ReplugPollMs);
    connect(&m_replugPoll, &QTimer::timeout, this, &SerialSession::lookForDevice);
}

SerialSession::~SerialSession() = default;

bool SerialSession::setPortOpen(bool open)
{
    m_port->setPortOpen(open);
    const bool now = m_port->PortOpen();
    if (!now) {
        endLink();
    } else if (m_lost) {
        m_lost = false;
        watchForDevice();
    }
    if (now != m_open) {
        m_open = now;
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
        m_open = false;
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

void SerialSession::onLinkEvent(const QString &what)
{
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
    m_lost = false;
    watchForDevice();
    note(QStringLiteral("port back"));
    m_open = true;
    Q_EMIT openChanged(true);
    Q_EMIT portBack();
}
