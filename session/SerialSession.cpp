#include "session/SerialSession.h"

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
    connect(link, &SerialPortComponent::LinkEvent, this, &SerialSession::takeLinkEvent);
}

SerialSession::~SerialSession() = default;

bool SerialSession::setPortOpen(bool open)
{
    m_port->setPortOpen(open);
    const bool now = m_port->PortOpen();
    if (!now) {
        endLink();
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
        Q_EMIT openChanged(false);
        Q_EMIT portLost();
        break;
    default:
        break;
    }
}
