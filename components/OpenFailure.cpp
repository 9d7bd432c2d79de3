#include "components/OpenFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where Qt Serial Port and the programs that follow the old UUCP rule put a device's lock file,
// in the order Qt looks.
constexpr const char *lockFolders[] = { "/var/lock", "/etc/locks", "/var/spool/locks",
    "/var/spool/uucp", "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock" };
constexpr qint64 maxLockFileBytes = 4096;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool processExists(qint64 pid)
{
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                          : QString();
}

// The lock file names the holder on its first line (Qt adds the program's name on the second),
// as digits, in UUCP's way padded with blanks.
bool holderFromLockFile(const QString &resolved, OpenFailure &failure)
{
    QString name = resolved.startsWith(QLatin1String("/dev/")) ? resolved.mid(5) : resolved;
    name.replace(u'/', u'_');
    for (const char *folder : lockFolders) {
        QFile lock(QString::fromLatin1(folder) + QLatin1String("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> lines = lock.read(maxLockFileBytes).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (ok && processExists(pid)) {
            failure.holderPid = pid;
            failure.holderName = processName(pid);
            if (failure.holderName.isEmpty()) {
                failure.holderName = QString::fromUtf8(lines.value(1).trimmed());
            }
            return true;
        }
    }
    return false;
}

// A program that holds the device without a lock file still has it open; /proc shows the
// descriptors of every process this user may look into.
bool holderFromProc(const QString &resolved, OpenFailure &failure)
{
    const QStringList pids
        = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == ::getpid()) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd :
            fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == resolved) {
                failure.holderPid = pid;
                failure.holderName = processName(pid);
                return true;
            }
        }
    }
    return false;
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
            if (const passwd *account = ::getpwuid(::geteuid())) {
                failure.user = QString::fromLocal8Bit(account->pw_name);
            }
            if (const struct group *owner = ::getgrgid(status.st_gid)) {
                failure.group = QString::fromLocal8Bit(owner->gr_name);
            }
            return failure;
        }
    }
    // Qt names a lock it could not take, and a device in another's exclusive use, a permission
    // error; only then is another program to blame.
    if (qtError == QSerialPort::PermissionError
        && (holderFromLockFile(resolved, failure) || holderFromProc(resolved, failure))) {
        failure.reason = Reason::Held;
        failure.systemText = errorText(EBUSY);
        return failure;
    }
    failure.reason = Reason::Other;
    failure.systemText = qtErrorText;
    return failure;
}
