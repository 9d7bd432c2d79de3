#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A second program (tests/support/port_holder.cpp) that holds a serial device in one of the ways
// terminal programs do, for as long as the fixture lives.
class PortHolder
{
public:
    enum class Way {
        QtPort, // opened with Qt Serial Port, which leaves Qt's lock file
        OpenOnly, // opened, no lock of any kind
        Flock, // opened with flock(LOCK_EX | LOCK_NB) on it
        AsciiLock, // HDB's ASCII lock file under Qt's name for the device, as for ttyUSB0
        AsciiLockByBaseName, // the same under the device's base name, as minicom names a pty's
        BinaryLock, // the PID as a binary int, under Qt's name
    };

    explicit PortHolder(const QString &device, Way way = Way::QtPort);
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    // Whether the program runs and holds the device.
    bool isValid() const { return m_holding; }
    // Whether it could not take its flock() because another program holds one.
    bool refused() const { return m_refused; }
    qint64 pid() const { return m_pid; }
    // The lock file it wrote; empty for the ways without one of its own.
    QString lockFile() const { return m_lockFile; }
    // Ends it at once, as a crash would: a lock file of its own stays behind, naming a process
    // that is gone (the fixture removes it at its end if nothing else did).
    void kill();
    // Its name, as the system lists its processes.
    static QString programName();

private:
    QProcess m_process;
    qint64 m_pid = 0;
    bool m_holding = false;
    bool m_refused = false;
    QString m_lockFile;
    QByteArray m_lockContent;
};
