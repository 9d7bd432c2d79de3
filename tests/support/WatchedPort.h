#pragma once

#include "components/SerialPortComponent.h"

#include <QList>
#include <QStringList>

// A serial component that passes every call to a real one and keeps the port numbers and
// settings texts it was given and what each receive event carried, so a test can see what a
// handler asked for even when the device refused it, and how the data came in.
class WatchedPort : public SerialPortComponent
{
    Q_OBJECT

public:
    // Adopts the real component.
    explicit WatchedPort(SerialPortComponent *real, QObject *parent = nullptr);

    QList<int> commPorts;
    QStringList settings;
    // What each receive event handed over, in order, while keepArrivals holds (a flood of
    // megabytes would pile up here).
    QList<QByteArray> arrivals;
    bool keepArrivals = true;
    // Bytes of the writes the real component accepted, and of those the bytes a close dropped.
    qint64 acceptedBytes = 0;
    qint64 unsentBytes = 0;
    // Where each write is noted, as "port <hex bytes>" or "port text <text>", when set.
    QStringList *journal = nullptr;

    int CommPort() const override { return m_real->CommPort(); }
    bool setCommPort(int port) override;
    QString Settings() const override { return m_real->Settings(); }
    bool setSettings(const QString &text) override;
    QString settingsFailure() const override { return m_real->settingsFailure(); }
    bool PortOpen() const override { return m_real->PortOpen(); }
    bool setPortOpen(bool open) override { return m_real->setPortOpen(open); }
    QString DevicePath(int port) const override { return m_real->DevicePath(port); }
    OpenFailure lastOpenFailure() const override { return m_real->lastOpenFailure(); }
    QList<PortUsers::Process> sharedWith() const override { return m_real->sharedWith(); }

    int InBufferSize() const override { return m_real->InBufferSize(); }
    bool setInBufferSize(int bytes) override { return m_real->setInBufferSize(bytes); }
    int OutBufferSize() const override { return m_real->OutBufferSize(); }
    bool setOutBufferSize(int bytes) override { return m_real->setOutBufferSize(bytes); }
    int InBufferCount() const override { return m_real->InBufferCount(); }
    bool setInBufferCount(int count) override { return m_real->setInBufferCount(count); }
    int OutBufferCount() const override { return m_real->OutBufferCount(); }
    bool setOutBufferCount(int count) override { return m_real->setOutBufferCount(count); }

    int InputMode() const override { return m_real->InputMode(); }
    bool setInputMode(int mode) override { return m_real->setInputMode(mode); }
    int InputLen() const override { return m_real->InputLen(); }
    bool setInputLen(int length) override { return m_real->setInputLen(length); }
    int RThreshold() const override { return m_real->RThreshold(); }
    bool setRThreshold(int bytes) override { return m_real->setRThreshold(bytes); }
    int SThreshold() const override { return m_real->SThreshold(); }
    bool setSThreshold(int bytes) override { return m_real->setSThreshold(bytes); }

    QVariant Input() override { return m_real->Input(); }
    bool Output(const QString &text) override;
    bool Output(const QByteArray &bytes) override;

    int CommEvent() const override { return m_real->CommEvent(); }

    bool setDtr(bool on) override { return m_real->setDtr(on); }
    bool setRts(bool on) override { return m_real->setRts(on); }
    int Lines() override { return m_real->Lines(); }
    bool sendBreak(int ms) override { return m_real->sendBreak(ms); }
    int FlowControl() const override { return m_real->FlowControl(); }
    bool setFlowControl(int flow) override { return m_real->setFlowControl(flow); }
    QString lineFailure() const override { return m_real->lineFailure(); }

private:
    SerialPortComponent *m_real;
};
