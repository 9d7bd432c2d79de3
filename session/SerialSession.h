#pragma once

#include "components/SerialPortComponent.h"
#include "session/LinkSession.h"

#include <memory>

// The serial panel's link: the serial-port component, whose PortOpen is the one word on
// whether the port is open.
class SerialSession : public LinkSession
{
    Q_OBJECT

public:
    explicit SerialSession(std::unique_ptr<SerialPortComponent> port, QObject *parent = nullptr);
    ~SerialSession() override;

    SerialPortComponent &MSComm1() { return *m_port; }

    bool linkUp() const override;

private:
    // Last, so it goes first: what its closing tells still finds the counters.
    std::unique_ptr<SerialPortComponent> m_port;
};
