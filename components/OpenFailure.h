#pragma once

#include "components/PortUsers.h"

#include <QSerialPort>
#include <QString>

// Why a serial device did not open, as far as the system tells: what the serial component
// reports after a refused open, for the window to explain. It shows nothing itself.
struct OpenFailure
{
    enum class Reason {
        None, // the last open succeeded, or none was tried
        Missing, // no device at that path
        NotSerial, // something else than a serial device: a file, a folder, /dev/null
        NotPermitted, // the user may not use the device
        Held, // another program holds it
        Other, // the device refused for a reason of its own
    };

    Reason reason = Reason::None;
    QString device; // as the port table names it
    QString resolved; // the device file that is, links resolved; empty when there is none
    QString systemText; // the system's own words for the reason
    QString user; // NotPermitted: the account that was refused
    QString owner; // NotPermitted: the account the device belongs to
    QString group; // NotPermitted: the group the device belongs to
    uint permissions = 0; // NotPermitted: the device's mode bits (0660, 0600)
    qint64 holderPid = 0; // Held: the program that holds it, where its lock file or /proc tell
    QString holderName;

    // Looks at the device after Qt refused to open it, with Qt's own account of the refusal:
    // its error and its words, the reason when the system tells nothing better.
    static OpenFailure diagnose(const QString &device, const QString &resolved,
        QSerialPort::SerialPortError qtError = QSerialPort::NoError,
        const QString &qtErrorText = QString());
    // Another program holds the device: a lock file or an flock() of its own.
    static OpenFailure held(
        const QString &device, const QString &resolved, const PortUsers::Process &holder);
};
