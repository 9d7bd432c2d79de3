/*
 * Receives a flood on a worker thread and publishes progress through atomics. run polls in short
 * slices so that it notices m_stop even when nothing arrives. waitDone sleeps until m_done or the
 * deadline, then stops and joins the thread.
 */
#include "bench/FloodReader.h"

#include "bench/FloodTraffic.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr int pollMs = 50;

} // namespace

FloodReader::FloodReader(int fd, bool listening, QByteArray block, qint64 total)
    : m_check(std::move(block))
    , m_total(total)
{
    m_thread = std::thread([this, fd, listening] { run(fd, listening); });
}

FloodReader::~FloodReader()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool FloodReader::waitDone(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_done && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_stop = true;
    // After the join m_intact is final. A second call would throw, as the thread is no longer
    // joinable.
    m_thread.join();
    return m_done && m_intact;
}

void FloodReader::run(int fd, bool listening)
{
    int from = fd;
    while (listening && !m_stop) {
        pollfd waiting { fd, POLLIN, 0 };
        if (::poll(&waiting, 1, pollMs) > 0) {
            from = ::accept(fd, nullptr, nullptr);
            break;
        }
    }
    std::vector<char> buffer(readChunk);
    while (from >= 0 && !m_stop && m_check.total() < m_total) {
        pollfd ready { from, POLLIN, 0 };
        if (::poll(&ready, 1, pollMs) <= 0) {
            continue;
        }
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // Zero is the end of the stream; it and other errors leave m_done false if the flood is
        // short.
        if (n <= 0) {
            break;
        }
        m_check.take(buffer.data(), n);
        m_received = m_check.total();
    }
    // Bytes beyond m_total make this false, although m_done is still set.
    m_intact = m_check.intact() && m_check.total() == m_total;
    if (m_check.total() >= m_total) {
        // Not atomic itself, so it is written before m_done, which tells other threads they may
        // read it.
        m_doneAt = Clock::now();
        m_done = true;
    }
    if (listening && from >= 0) {
        ::close(from);
    }
}
