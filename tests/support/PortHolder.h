#pragma once

#include <QProcess>
#include <QString>

// A second program (tests/support/port_holder.cpp) that holds a serial device, with Qt's lock
// file, for as long as the fixture lives.
class PortHolder
{
public:
    explicit PortHolder(const QString &device);
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    // Whether the program runs and holds the device.
    bool isValid() const { return m_holding; }
    qint64 pid() const { return m_process.processId(); }
    // Its name, as the system lists its processes.
    static QString programName();

private:
    QProcess m_process;
    bool m_holding = false;
};
