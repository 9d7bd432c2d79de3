#include "components/OpenFailure.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

OpenFailure OpenFailure::diagnose(const QString &device, const QString &resolved,
    QSerialPort::SerialPortError qtError, const QString &qtErrorText)
{
    OpenFailure failure;
    failure.device = device;
    failure.resolved = resolved;
    struct stat status = {};
    if (resolved.isEmpty() || ::stat(QFile::encodeName(resolved).constData(), &status) != 0) {
        failure.reason = Reason::Missing;
        failure.systemText = errorText(ENOENT);
        return failure;
    }
    if (!S_ISCHR(status.st_mode)) {
        failure.reason = Reason::NotSerial;
        failure.systemText = errorText(S_ISDIR(status.st_mode) ? EISDIR : ENOTTY);
        return failure;
    }
    // Asked with the program's effective ids, as an open is checked; the device is not opened
    // again, since that could drop a modem line another program relies on.
    if (::faccessat(AT_FDCWD, QFile::encodeName(resolved).constData(), R_OK | W_OK, AT_EACCESS)
        != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            failure.reason = Reason::NotPermitted;
            failure.systemText = errorText(error);
            failure.permissions = status.st_mode & 07777;
            if (const passwd *account = ::getpwuid(::geteuid())) {
                failure.user = QString::fromLocal8Bit(account->pw_name);
            }
            // By number when the system has no name for it.
            const passwd *owner = ::getpwuid(status.st_uid);
            failure.owner
                = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(status.st_uid);
            const struct group *group = ::getgrgid(status.st_gid);
            failure.group
                = group ? QString::fromLocal8Bit(group->gr_name) : QString::number(status.st_gid);
            return failure;
        }
    }
    // Qt names a lock it could not take, and a device in another's exclusive use, a permission
    // error; only then is another program to blame.
    if (qtError == QSerialPort::PermissionError) {
        if (const std::optional<PortUsers::Process> holder = PortUsers::lockFileHolder(resolved)) {
            return held(device, resolved, *holder);
        }
        if (const QList<PortUsers::Process> users = PortUsers::openers(resolved);
            !users.isEmpty()) {
            return held(device, resolved, users.first());
        }
    }
    failure.reason = Reason::Other;
    failure.systemText = qtErrorText;
    return failure;
}

OpenFailure OpenFailure::held(
    const QString &device, const QString &resolved, const PortUsers::Process &holder)
{
    OpenFailure failure;
    failure.reason = Reason::Held;
    failure.device = device;
    failure.resolved = resolved;
    failure.systemText = errorText(EBUSY);
    failure.holderPid = holder.pid;
    failure.holderName = holder.name;
    return failure;
}
