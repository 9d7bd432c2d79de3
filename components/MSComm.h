#pragma once

#include "components/SerialPortComponent.h"
#include "components/SerialSettings.h"
#include "payload/NarrowCodec.h"
#include "payload/PendingSends.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>

class QTimer;

// The serial port behind the window, on a serial terminal device picked through the port table.
// Line settings are "baud,parity,data,stop"; they are applied at once to an open port and are
// checked against what the device really carries. Nothing here blocks on the line.
class MSComm : public SerialPortComponent
{
    Q_OBJECT

public:
    // While data keeps coming, a receive event follows the one before no sooner than this; the
    // first after a quiet spell is raised at once. A quarter of a screen frame.
    static constexpr qint64 ReceiveEventSpacingMs = 4;
    // An event that carried less than this was an answer, not part of a flood: the next one is
    // not held back, so a device's short replies come as fast as they arrive.
    static constexpr qsizetype FloodEventBytes = 1024;

    explicit MSComm(QString portTablePath, QObject *parent = nullptr);
    ~MSComm() override;

    int CommPort() const override { return m_commPort; }
    bool setCommPort(int port) override;
    QString Settings() const override;
    bool setSettings(const QString &settings) override;
    QString settingsFailure() const override { return m_settingsFailure; }
    bool PortOpen() const override { return m_port.isOpen(); }
    bool setPortOpen(bool open) override;
    QString DevicePath(int port) const override;
    OpenFailure lastOpenFailure() const override { return m_lastOpenFailure; }
    QList<PortUsers::Process> sharedWith() const override { return m_sharedWith; }

    int InBufferSize() const override { return m_inBufferSize; }
    bool setInBufferSize(int bytes) override;
    int OutBufferSize() const override { return m_outBufferSize; }
    bool setOutBufferSize(int bytes) override;
    int InBufferCount() const override;
    bool setInBufferCount(int count) override;
    int OutBufferCount() const override;
    bool setOutBufferCount(int count) override;

    int InputMode() const override { return m_inputMode; }
    bool setInputMode(int mode) override;
    int InputLen() const override { return m_inputLen; }
    bool setInputLen(int length) override;
    int RThreshold() const override { return m_rThreshold; }
    bool setRThreshold(int bytes) override;
    int SThreshold() const override { return m_sThreshold; }
    bool setSThreshold(int bytes) override;

    QVariant Input() override;
    bool Output(const QString &text) override;
    bool Output(const QByteArray &bytes) override;

    int CommEvent() const override { return m_commEvent; }

    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    int Lines() override;
    bool sendBreak(int ms) override;
    int FlowControl() const override { return m_flowControl; }
    bool setFlowControl(int flow) override;
    QString lineFailure() const override { return m_lineFailure; }

private:
    // Opens the port of m_commPort; *opened is the device it opened.
    bool openPort(QString *opened);
    bool applyToPort(const SerialSettings &settings);
    bool deviceCarries(const SerialSettings &settings) const;
    // Why the device refused the rate, or empty when it runs at it.
    QString rateRefusal(qint32 baud) const;
    SerialSettings settingsInForce() const;
    bool deviceGone() const;

    void startSession();
    void closePort();
    void emitEvent(int event, const QByteArray &input = {});
    // Raises a receive event with what waits, InputLen at a time.
    void handOverInput();
    // A flood's bytes gather for a while between receive events, so a handler that keeps only
    // the newest data takes megabytes at a time instead of the few kilobytes of each read.
    enum class Pacing { AtOnce, Spaced };
    void queueReceiveEvent(Pacing pacing = Pacing::AtOnce);
    void onBytesWritten();
    // Raises Sent for the writes the system has taken by now.
    void tellTaken();
    // Drops what the system has not taken, and says so.
    void dropUnsent();
    void onPortError(QSerialPort::SerialPortError error);
    void handlePortError(quint64 session);

    // Notes why the open failed and returns false.
    bool refuseOpen(const QString &device, const QString &resolved,
        QSerialPort::SerialPortError qtError = QSerialPort::NoError,
        const QString &qtErrorText = QString());
    // The same for a device another program holds.
    bool refuseHeld(
        const QString &device, const QString &resolved, const PortUsers::Process &holder);

    QString m_portTablePath;
    OpenFailure m_lastOpenFailure;
    QList<PortUsers::Process> m_sharedWith;
    QSerialPort m_port;
    // Accepted and not yet taken by the system; what the port still holds of them is the tail.
    PendingSends m_unsent;
    NarrowCodec m_codec;
    SerialSettings m_settings;
    QString m_settingsFailure;

    int m_commPort = 1;
    int m_inBufferSize = 1024;
    int m_outBufferSize = 512;
    int m_inputMode = InputModeText;
    int m_inputLen = 0;
    int m_rThreshold = 0;
    int m_sThreshold = 0;
    int m_commEvent = 0;

    // Each open starts a session; events queued for an earlier one are dropped.
    quint64 m_session = 0;
    bool m_receiveQueued = false;
    QElapsedTimer m_sinceReceiveEvent;
    qsizetype m_lastEventBytes = 0;
    bool m_sendQueued = false;
    bool m_sendArmed = false;
    bool m_errorQueued = false;
    bool m_closing = false;
    int m_unconfirmedErrors = 0;

    // The control lines.
    bool lineRefused();
    void keepLinesAtClose();
    int m_flowControl = FlowNone;
    QString m_lineFailure;
    QTimer *m_breakEnd = nullptr;
};
