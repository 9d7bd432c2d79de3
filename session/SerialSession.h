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
    // The lines as wanted: kept while closed, applied right after every open.
    Q_PROPERTY(bool dtr READ dtr WRITE setDtr NOTIFY lineSettingsChanged)
    Q_PROPERTY(bool rts READ rts WRITE setRts NOTIFY lineSettingsChanged)
    Q_PROPERTY(int flowControl READ flowControl WRITE setFlowControl NOTIFY lineSettingsChanged)
    Q_PROPERTY(int pulseMs READ pulseMs WRITE setPulseMs NOTIFY lineSettingsChanged)

public:
    explicit SerialSession(std::unique_ptr<SerialPortComponent> port, QObject *parent = nullptr);
    ~SerialSession() override;

    SerialPortComponent &MSComm1() { return *m_port; }

    bool isOpen() const { return m_port->PortOpen(); }
    // Whether the port is open after the component's try: a close that fails leaves it open.
    bool setPortOpen(bool open);

    bool linkUp() const override;
    bool canSend() const override;

    // The control lines. Each action and each change of an input line is a link event.
    enum class Line { Dtr, Rts };
    static constexpr int DefaultPulseMs = 100;
    static constexpr int MinPulseMs = 1;
    static constexpr int MaxPulseMs = 5000;
    static constexpr int BreakMs = 250;
    static constexpr int LinesPollMs = 20;
    bool dtr() const { return m_dtr; }
    bool rts() const { return m_rts; }
    // One of SerialPortComponent::FlowControls.
    int flowControl() const { return m_flowControl; }
    int pulseMs() const { return m_pulseMs; }
    void setDtr(bool on);
    void setRts(bool on);
    void setFlowControl(int flow);
    // Outside 1..5000 ms is refused.
    void setPulseMs(int ms);
    // The line goes to its other state for the pulse length, and back.
    void pulse(Line line);
    void sendBreak(int ms = BreakMs);
    // DTR, RTS and the input lines as last read, bits of SerialPortComponent::Lines; -1 while
    // closed or when the port has no modem lines.
    int inputLines() const { return m_lines; }
    // This open's port has no modem lines and said so once: its line actions do nothing.
    bool linesRefused() const { return m_refusalTold; }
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
    void lineSettingsChanged();
    // The lines as read, or -1 when they cannot be.
    void linesChanged(int lines);
    // The first line action of this open found no modem lines on device, for the system's
    // reason; the later ones do nothing.
    void lineControlRefused(const QString &device, const QString &reason);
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

    void applyLines();
    void watchLines();
    // False, having told it at the first time, when this open's port has no modem lines.
    bool linesUsable();
    void refuseLines();
    void endPulse();
    bool m_dtr = true;
    bool m_rts = true;
    int m_flowControl = 0;
    int m_pulseMs = DefaultPulseMs;
    int m_lines = -1;
    QString m_lineFailure;
    bool m_refusalTold = false;
    QTimer m_watch;
    QTimer m_pulseEnd;
    Line m_pulsing = Line::Dtr;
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
