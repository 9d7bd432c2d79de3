/*
 * Turns signals into Qt signals through a non-blocking pipe: handle writes the number, the
 * notifier wakes the event loop, and readPending drains the pipe and emits Received for each byte.
 * The write end sits in a global because a signal handler is given no object. If several objects
 * exist, they must go in reverse order of creation, as each restores what it found.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handled[] = { SIGTERM, SIGHUP, SIGINT };

// Read by the handler, which may run on any thread.
std::atomic<int> pipeWriteEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    // On failure m_writeEnd stays -1, no handler is installed and the destructor has nothing to
    // undo.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    // Published before the handlers go in, so the first signal already finds an open pipe.
    m_previousWriteEnd = pipeWriteEnd.exchange(m_writeEnd);

    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on; the program finds out through the pipe.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        sigaction(handled[i], &action, &m_previous[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_writeEnd < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        sigaction(handled[i], &m_previous[i], nullptr);
    }
    pipeWriteEnd.store(m_previousWriteEnd);
    delete m_notifier;
    close(m_readEnd);
    close(m_writeEnd);
}

void TerminationSignals::handle(int signalNumber)
{
    // write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal that has not been read.
    const ssize_t written = write(pipeWriteEnd.load(), &number, 1);
    Q_UNUSED(written);
    errno = savedErrno;
}

void TerminationSignals::readPending()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = read(m_readEnd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT Received(numbers[i]);
        }
    }
}
