#include "session/SerialSession.h"

SerialSession::SerialSession(std::unique_ptr<SerialPortComponent> port, QObject *parent)
    : LinkSession(parent)
    , m_port(std::move(port))
{
    // TX counts what the port accepted; what a close dropped of it never went.
    connect(m_port.get(), &SerialPortComponent::Unsent, &counters(), &LinkCounters::takeBackTx);
}

SerialSession::~SerialSession() = default;

bool SerialSession::linkUp() const
{
    return m_port->PortOpen();
}
