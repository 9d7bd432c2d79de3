#pragma once

#include "components/SerialPortComponent.h"
#include "session/LinkSession.h"

#include <QDateTime>
#include <QTimer>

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

    // How often the device of a lost port is looked for while reconnecting is on.
    static constexpr int ReplugPollMs = 200;
    // Whether a lost port opens again, as it was, once its device is back.
    bool reconnects() const { return m_reconnect; }
    void setReconnects(bool on);
    // Whether the port was lost and has not opened since.
    bool isLost() const { return m_lost; }
    // The device the lost port had, as the port table names it, and when it went.
    QString lostDevice() const { return m_lostDevice; }
    QDateTime lostAt() const { return m_lostAt; }

Q_SIGNALS:
    // The port opened or closed, by a call or by itself.
    void openChanged(bool open);
    // The port closed itself: the device went away.
    void portLost();
    // The lost port opened again by itself, with the settings it had.
    void portBack();

protected:
    bool write(const QByteArray &bytes) override;
    qint64 filePieceSize() const override;

private:
    void onComm(int commEvent, const QByteArray &input);
    void onLinkEvent(const QString &what);
    void watchForDevice();
    void lookForDevice();

    bool m_open = false;
    bool m_reconnect = false;
    bool m_lost = false;
    // While the port is being opened again: a device not ready yet is tried at the next poll,
    // and those tries stay out of the log.
    bool m_reopening = false;
    int m_lostPort = 0;
    QString m_lostDevice;
    QDateTime m_lostAt;
    QTimer m_replugPoll;
    // Last, so it goes first: what its closing tells still finds the counters.
    std::unique_ptr<SerialPortComponent> m_port;
};
