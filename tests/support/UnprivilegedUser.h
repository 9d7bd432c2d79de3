#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// A stretch of a test run as the unprivileged user "nobody", for permission checks that pass
// anything for root: the effective user and group change for the fixture's life, and change
// back after. Only a test run as root can do this; elsewhere isValid() is false.
class UnprivilegedUser
{
public:
    UnprivilegedUser();
    ~UnprivilegedUser();
    UnprivilegedUser(const UnprivilegedUser &) = delete;
    UnprivilegedUser &operator=(const UnprivilegedUser &) = delete;

    bool isValid() const { return m_entered; }
    QString name() const { return m_name; }

    // Run as root beforehand: gives the file to root and the group, for them alone (0660).
    static bool restrictToGroup(const QString &path, const QString &group);
    // Run as root beforehand: gives the file to root and its group, for root alone (0600).
    static bool restrictToRoot(const QString &path);
    // Run as root beforehand: lets anyone read the file or folder (and enter a folder).
    static bool openToReading(const QString &path);

private:
    void becomeRootAgain() const;

    QString m_name;
    QList<gid_t> m_groups;
    bool m_entered = false;
};
