#pragma once

#include "components/SerialPortComponent.h"
#include "session/LinkSession.h"

#include <memory>

// The serial panel's link: the serial-port component, whose PortOpen is the one word on
// whether the port is open. Opening and closing go through the session, which tells each change,
// a port lost included.
class SerialSession : public LinkSession
{
    Q_OBJECT

public:
    explicit SerialSession(std::unique_ptr<SerialPortComponent> port, QObject *parent = nullptr);
    ~SerialSession() override;

    SerialPortComponent &MSComm1() { return *m_port; }

    bool isOpen() const { return m_port->PortOpen(); }
    // Whether the port is open after the component's try: a close that fails leaves it open.
    bool setPortOpen(bool open);

    bool linkUp() const override;
    bool canSend() const override;

Q_SIGNALS:
    // The port opened or closed, by a call or by itself.
    void openChanged(bool open);
    // The port closed itself: the device went away.
    void portLost();

protected:
    bool write(const QByteArray &bytes) override;
    qint64 filePieceSize() const override;

private:
    void onComm(int commEvent, const QByteArray &input);

    bool m_open = false;
    // Last, so it goes first: what its closing tells still finds the counters.
    std::unique_ptr<SerialPortComponent> m_port;
};
