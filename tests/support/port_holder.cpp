// Another program that holds a serial device, in one of the ways terminal programs do, until its
// standard input closes. Prints "held" once it holds the device, "busy" when an flock() was
// refused because another program holds one.
//   port_holder <device>                  opens it with Qt Serial Port (which leaves its lock file)
//   port_holder --open <device>           only opens it
//   port_holder --flock <device>          opens it and takes flock(LOCK_EX | LOCK_NB), as picocom
//   port_holder --ascii-lock <lock file>  writes its PID as HDB's "%10d\n", as minicom
//   port_holder --binary-lock <lock file> writes its PID as a binary int, as old programs did
// A lock file it wrote goes when it ends; one killed leaves it behind, as a crash would.
#include <QCoreApplication>
#include <QSerialPort>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fputs(
        "usage: port_holder [--open | --flock | --ascii-lock | --binary-lock] <path>\n", stderr);
    return 2;
}

int fail(const char *what)
{
    std::fprintf(stderr, "port_holder: %s: %s\n", what, std::strerror(errno));
    return 1;
}

bool writeLockFile(const char *path, const std::string &content)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    return written;
}

void holdUntilInputEnds()
{
    std::puts("held");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
}

} // namespace

int main(int argc, char *argv[])
{
    // A program of its own, not the test's child: the descriptors it was born with (the test's
    // end of the pty among them) would have it hold the device in a way it was not asked to.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    QCoreApplication app(argc, argv);
    if (argc == 2) {
        QSerialPort port(QString::fromLocal8Bit(argv[1]));
        if (!port.open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "port_holder: %s\n", qPrintable(port.errorString()));
            return 1;
        }
        holdUntilInputEnds();
        return 0;
    }
    if (argc != 3) {
        return usage();
    }
    const std::string way = argv[1];
    const char *path = argv[2];
    if (way == "--open" || way == "--flock") {
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return fail(path);
        }
        if (way == "--flock" && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                std::puts("busy");
                return 1;
            }
            return fail("flock");
        }
        holdUntilInputEnds();
        ::close(fd);
        return 0;
    }
    if (way == "--ascii-lock" || way == "--binary-lock") {
        const int pid = int(::getpid());
        char ascii[16] = {};
        std::snprintf(ascii, sizeof ascii, "%10d\n", pid);
        const std::string content = way == "--ascii-lock"
            ? std::string(ascii)
            : std::string(reinterpret_cast<const char *>(&pid), sizeof pid);
        if (!writeLockFile(path, content)) {
            return fail(path);
        }
        holdUntilInputEnds();
        ::unlink(path);
        return 0;
    }
    return usage();
}
