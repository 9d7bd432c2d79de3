#pragma once

#include "components/OpenFailure.h"
#include "components/PortUsers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

// What the window asks of a serial port. Every setter and action reports by its result; a refused
// one changes nothing. OnComm is raised from the event loop; CommEvent tells what happened.
class SerialPortComponent : public QObject
{
    Q_OBJECT

public:
    enum InputModes { InputModeText = 0, InputModeBinary = 1 };
    enum CommEvents {
        CommEventSend = 1, // fewer than SThreshold bytes wait to go out
        CommEventReceive = 2, // at least RThreshold bytes wait to be read
        CommEventPortLost = 1100, // the device went away; the port has closed itself
    };

    using QObject::QObject;

    virtual int CommPort() const = 0;
    virtual bool setCommPort(int port) = 0;
    virtual QString Settings() const = 0;
    virtual bool setSettings(const QString &settings) = 0;
    // Why the open port last refused settings, as the system or the device tells it.
    virtual QString settingsFailure() const = 0;
    virtual bool PortOpen() const = 0;
    virtual bool setPortOpen(bool open) = 0;
    // The device that port n opens, as the port table names it; empty outside 1..16.
    virtual QString DevicePath(int port) const = 0;
    // Why the last open was refused; reason None after one that succeeded.
    virtual OpenFailure lastOpenFailure() const = 0;
    // The other programs that had the device open, without a lock, when it last opened: they
    // read from the same line. Empty after a refused open.
    virtual QList<PortUsers::Process> sharedWith() const = 0;

    virtual int InBufferSize() const = 0;
    virtual bool setInBufferSize(int bytes) = 0;
    virtual int OutBufferSize() const = 0;
    virtual bool setOutBufferSize(int bytes) = 0;
    // Reading gives the bytes waiting; only 0 may be set, which discards them.
    virtual int InBufferCount() const = 0;
    virtual bool setInBufferCount(int count) = 0;
    virtual int OutBufferCount() const = 0;
    virtual bool setOutBufferCount(int count) = 0;

    virtual int InputMode() const = 0;
    virtual bool setInputMode(int mode) = 0;
    virtual int InputLen() const = 0;
    virtual bool setInputLen(int length) = 0;
    virtual int RThreshold() const = 0;
    virtual bool setRThreshold(int bytes) = 0;
    virtual int SThreshold() const = 0;
    virtual bool setSThreshold(int bytes) = 0;

    // Takes and removes what waits: a QString in text mode, a QByteArray in binary mode.
    // An invalid QVariant means the read was refused (port closed).
    virtual QVariant Input() = 0;
    virtual bool Output(const QString &text) = 0;
    virtual bool Output(const QByteArray &bytes) = 0;

    virtual int CommEvent() const = 0;

    // The port's control lines. An action on a closed port, or one the device refuses, changes
    // nothing and returns false; lineFailure() then tells the system's reason.
    enum Lines {
        LineDtr = 0x01,
        LineRts = 0x02,
        LineCts = 0x04,
        LineDsr = 0x08,
        LineDcd = 0x10,
        LineRi = 0x20,
    };
    enum FlowControls { FlowNone = 0, FlowRtsCts = 1, FlowXonXoff = 2 };
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    // DTR, RTS and the input lines as bits of Lines, or -1 when the port cannot tell.
    virtual int Lines() = 0;
    // Holds the line in break for ms milliseconds; returns at once, the break ends by itself.
    virtual bool sendBreak(int ms) = 0;
    // Applied at once to an open port and at every open.
    virtual int FlowControl() const = 0;
    virtual bool setFlowControl(int flow) = 0;
    virtual QString lineFailure() const = 0;

Q_SIGNALS:
    // commEvent is what CommEvent reads. A receive event carries what came off the line, taken
    // as Input takes it in binary mode, so whoever shows it need not ask; other events carry
    // nothing.
    void OnComm(int commEvent, const QByteArray &input);
    // Every write the port accepted, exactly as it goes to the line, once the system has taken
    // all of it; of a write a close cut short, the part that went.
    void Sent(const QByteArray &bytes);
    // A close (or emptying the output buffer) dropped this many bytes of accepted writes that
    // had not gone yet; they were never raised as Sent.
    void Unsent(qint64 bytes);
    // What became of the link, for a person reading a log: "opened /dev/ttyUSB0 9600,n,8,1",
    // "refused /dev/ttyUSB0", "settings 9600,e,7,1", "dropped 512 unsent", "closed", "port lost".
    void LinkEvent(const QString &what);
};
