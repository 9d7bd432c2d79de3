/*
 * Switches the effective identity from root to nobody and back. On the way in the supplementary
 * groups go first, then the group, then the user, because the first two need root's privilege. On
 * the way back the user comes first for the same reason.
 */
#include "tests/support/UnprivilegedUser.h"

#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

UnprivilegedUser::UnprivilegedUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) {
        return;
    }
    // A size of 0 makes getgroups return just the count; the list is kept for becomeRootAgain.
    m_groups.resize(::getgroups(0, nullptr));
    if (::getgroups(int(m_groups.size()), m_groups.data()) < 0) {
        return;
    }
    m_name = QString::fromLocal8Bit(nobody->pw_name);
    // No group of root's may let the user in.
    m_entered = true;
    if (::setgroups(0, nullptr) != 0 || ::setegid(nobody->pw_gid) != 0
        || ::seteuid(nobody->pw_uid) != 0) {
        // Some of the three changes may have gone through, so all are undone. Clearing m_entered
        // then keeps the destructor from doing it again.
        becomeRootAgain();
        m_entered = false;
    }
}

UnprivilegedUser::~UnprivilegedUser()
{
    if (m_entered) {
        becomeRootAgain();
    }
}

void UnprivilegedUser::becomeRootAgain() const
{
    // Root first: only root may change the group and the groups back.
    if (::seteuid(0) != 0 || ::setegid(0) != 0
        || ::setgroups(size_t(m_groups.size()), m_groups.constData()) != 0) {
        qFatal("UnprivilegedUser: cannot become root again");
    }
}

bool UnprivilegedUser::restrictToGroup(const QString &path, const QString &group)
{
    const struct group *owner = ::getgrnam(group.toLocal8Bit().constData());
    const QByteArray file = QFile::encodeName(path);
    // An unknown group gives false and leaves the file untouched.
    return owner && ::chown(file.constData(), 0, owner->gr_gid) == 0
        && ::chmod(file.constData(), 0660) == 0;
}

bool UnprivilegedUser::restrictToRoot(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    return ::chown(file.constData(), 0, 0) == 0 && ::chmod(file.constData(), 0600) == 0;
}

bool UnprivilegedUser::openToReading(const QString &path)
{
    const mode_t mode = QFileInfo(path).isDir() ? 0755 : 0644;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
