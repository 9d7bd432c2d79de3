#include "components/PortUsers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Where Qt Serial Port and the programs that follow the old UUCP rule put a device's lock file,
// in the order Qt looks.
constexpr const char *lockFolderPaths[] = { "/var/lock", "/etc/locks", "/var/spool/locks",
    "/var/spool/uucp", "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock" };
constexpr qint64 maxLockFileBytes = 4096;

// What a lock file says: the process, and in Qt's form also the program it was.
struct LockEntry
{
    qint64 pid = 0;
    QString program;
};

bool isDigits(const QByteArray &text)
{
    return !text.isEmpty()
        && std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<LockEntry> readLockFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray content = file.read(maxLockFileBytes);
    const QList<QByteArray> lines = content.split('\n');
    const QByteArray first = lines.first().trimmed();
    LockEntry entry;
    if (isDigits(first)) {
        entry.pid = first.toLongLong();
        entry.program = QString::fromUtf8(lines.value(1).trimmed());
    } else if (content.size() == qsizetype(sizeof(int))) {
        int pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        entry.pid = pid;
    }
    // An empty file may be one that its program is still writing.
    if (entry.pid <= 0) {
        return std::nullopt;
    }
    return entry;
}

QByteArray readLink(const QByteArray &path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                          : QString();
}

// The file name of the program a process runs, as QLockFile records it; empty when the system
// does not tell this user.
QString executableName(qint64 pid)
{
    QByteArray path = readLink(QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/exe");
    if (path.endsWith(" (deleted)")) {
        path.chop(10);
    }
    return QFileInfo(QFile::decodeName(path)).fileName();
}

bool isLive(const LockEntry &entry)
{
    if (::kill(pid_t(entry.pid), 0) != 0 && errno == ESRCH) {
        return false;
    }
    // QLockFile names its program: a PID another program now has is Qt's sign of a stale lock.
    if (!entry.program.isEmpty()) {
        const QString running = executableName(entry.pid);
        return running.isEmpty() || running == QFileInfo(entry.program).fileName();
    }
    return true;
}

QStringList lockFolders()
{
    // /var/lock is /run/lock on most systems; each folder is read once.
    QStringList folders;
    for (const char *path : lockFolderPaths) {
        const QString folder = QFileInfo(QString::fromLatin1(path)).canonicalFilePath();
        if (!folder.isEmpty() && !folders.contains(folder)) {
            folders << folder;
        }
    }
    return folders;
}

// The names a device's lock file may have, Qt's first.
QStringList lockFileNames(const QString &device)
{
    QString qtName = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    qtName.replace(u'/', u'_');
    QStringList names { QStringLiteral("LCK..") + qtName };
    const QString baseName = QStringLiteral("LCK..") + QFileInfo(device).fileName();
    if (!names.contains(baseName)) {
        names << baseName;
    }
    return names;
}

QStringList lockFilePaths(const QString &device)
{
    QStringList paths;
    for (const QString &folder : lockFolders()) {
        for (const QString &name : lockFileNames(device)) {
            paths << folder + u'/' + name;
        }
    }
    return paths;
}

PortUsers::Process processOf(qint64 pid, const QString &recordedName = QString())
{
    const QString name = pid > 0 ? processName(pid) : QString();
    return { pid, name.isEmpty() ? recordedName : name };
}

} // namespace

std::optional<PortUsers::Process> PortUsers::lockFileHolder(const QString &device)
{
    for (const QString &path : lockFilePaths(device)) {
        const std::optional<LockEntry> entry = readLockFile(path);
        if (entry && isLive(*entry)) {
            return processOf(entry->pid, entry->program);
        }
    }
    return std::nullopt;
}

void PortUsers::removeStaleLockFiles(const QString &device)
{
    for (const QString &path : lockFilePaths(device)) {
        const std::optional<LockEntry> entry = readLockFile(path);
        if (entry && !isLive(*entry)) {
            QFile::remove(path);
        }
    }
}

std::optional<PortUsers::Process> PortUsers::flockHolder(const QString &device)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0) {
        return std::nullopt;
    }
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:6 0 EOF": the file system's device in hex, the inode
    // in decimal. A waiter's line has "->" after the number, and waits for one listed before.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK") {
            continue;
        }
        const QList<QByteArray> id = fields[5].split(':');
        bool majorOk = false;
        bool minorOk = false;
        bool inodeOk = false;
        if (id.size() != 3 || id[0].toUInt(&majorOk, 16) != ::major(status.st_dev)
            || id[1].toUInt(&minorOk, 16) != ::minor(status.st_dev)
            || id[2].toULongLong(&inodeOk) != status.st_ino || !majorOk || !minorOk || !inodeOk) {
            continue;
        }
        const qint64 pid = fields[4].toLongLong();
        if (pid > 0) {
            return processOf(pid);
        }
        // A lock the system names no process for: one of the programs with the device open
        // holds it.
        return openers(device).value(0);
    }
    return std::nullopt;
}

QList<PortUsers::Process> PortUsers::openers(const QString &device)
{
    // The descriptors' links are read, never followed: following one would ask the file system
    // it points into, which may be a network share that does not answer.
    const QByteArray wanted = QFile::encodeName(device);
    const QByteArray self = QByteArray::number(::getpid());
    QList<Process> found;
    DIR *proc = ::opendir("/proc");
    if (!proc) {
        return found;
    }
    while (const dirent *entry = ::readdir(proc)) {
        const QByteArray pid(entry->d_name);
        if (!isDigits(pid) || pid == self) {
            continue;
        }
        const QByteArray folder = QByteArrayLiteral("/proc/") + pid + "/fd/";
        DIR *fds = ::opendir(folder.constData());
        if (!fds) {
            continue; // gone, or not this user's to look into
        }
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] != '.' && readLink(folder + fd->d_name) == wanted) {
                found << processOf(pid.toLongLong());
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}
