/*
 * Opens a pseudo-terminal and plays the device on its master side. The constructor sets up both
 * descriptors and a symbolic link; write and read then loop over non-blocking calls and run the Qt
 * event loop in between, so code on the same thread can serve the slave meanwhile. closeMaster
 * sets m_master to -1, and the methods that use the master check for that, so they fail or come
 * back empty after a hang-up.
 */
#include "tests/support/PtyPair.h"
#include "components/KernelTermios.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int pollSliceMs = 5;

} // namespace

PtyPair::PtyPair()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = -1;
        m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // The test keeps its own slave descriptor, so the master never reads EIO between opens.
    termios tio = {};
    // Raw mode keeps the terminal from echoing or translating bytes before the code under test
    // applies its own settings.
    if (::tcgetattr(m_master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not inherit the pair and show up as another user of it.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    if (m_dir.isValid()) {
        m_linkPath = m_dir.filePath(QStringLiteral("serial-link"));
        // A failed link only leaves linkPath() empty; isValid() does not tell of it.
        if (!QFile::link(m_slavePath, m_linkPath)) {
            m_linkPath.clear();
        }
    }
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0) {
        ::close(m_slave);
    }
}

bool PtyPair::write(QByteArrayView bytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        // The terminal may take only a part: if 4096 of 10000 bytes go, done is 4096 and the next
        // round offers the other 5904.
        const ssize_t n = ::write(m_master, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        pollfd poller = { m_master, POLLOUT, 0 };
        ::poll(&poller, 1, pollSliceMs);
    }
    return m_master >= 0;
}

QByteArray PtyPair::read(qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray result;
    char chunk[4096];
    while (m_master >= 0 && result.size() < count) {
        // Asking for no more than is missing leaves any surplus in the terminal for the next read:
        // for a count of 5000, a chunk of 4096 is followed by a request for 904.
        const qsizetype wanted = qMin<qsizetype>(sizeof chunk, count - result.size());
        const ssize_t n = ::read(m_master, chunk, size_t(wanted));
        if (n > 0) {
            result.append(chunk, n);
            continue;
        }
        // On a timeout the caller gets what came so far, so a result shorter than count is the
        // only sign of it.
        if (deadline.hasExpired()) {
            break;
        }
        QCoreApplication::processEvents();
        pollfd poller = { m_master, POLLIN, 0 };
        ::poll(&poller, 1, pollSliceMs);
    }
    return result;
}

bool PtyPair::slaveTermios(termios *out) const
{
    return m_master >= 0 && ::tcgetattr(m_master, out) == 0;
}

qint64 PtyPair::slaveSpeed() const
{
    KernelTermios tio = {};
    if (m_master < 0 || ::ioctl(m_master, GetKernelTermios, &tio) != 0) {
        return -1;
    }
    return tio.c_ospeed;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}
