#pragma once

#include <QList>
#include <QString>

#include <optional>

// Who else uses a serial device, in each of the ways other programs mark one: a UUCP lock file in
// the lock folder, an flock() on the device, or only an open descriptor. The device is named by
// its canonical path and never opened here.
class PortUsers
{
public:
    struct Process
    {
        qint64 pid = 0;
        QString name; // as the system lists its processes; empty when it does not tell
    };

    // The live process a lock file of the device names. Read in every form programs write: HDB's
    // ASCII ("%10d\n", minicom and most others), the old binary int, and Qt's QLockFile
    // ("pid\nprogram\nhost\n…"), under Qt's name for the device (pts_3) and under its base name
    // (3), in every folder Qt and UUCP use.
    static std::optional<Process> lockFileHolder(const QString &device);
    // Removes the device's lock files whose process is gone, so that the device opens again.
    static void removeStaleLockFiles(const QString &device);
    // The process with an flock() on the device, as /proc/locks shows it.
    static std::optional<Process> flockHolder(const QString &device);
    // The other processes that have the device open, as far as this user may look into them.
    static QList<Process> openers(const QString &device);
};
