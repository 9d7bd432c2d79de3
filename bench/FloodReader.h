#pragma once

#include "bench/FloodCheck.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <thread>

// A plain reading far end on a thread of its own: it reads a descriptor as fast as it can until
// the whole flood came, checking every byte against the flood's block. Given a listening socket,
// it takes one connection first. The descriptor stays the caller's.
class FloodReader
{
public:
    using Clock = std::chrono::steady_clock;

    FloodReader(int fd, bool listening, QByteArray block, qint64 total);
    // Stops reading, whatever came.
    ~FloodReader();
    FloodReader(const FloodReader &) = delete;
    FloodReader &operator=(const FloodReader &) = delete;

    qint64 received() const { return m_received; }
    bool isDone() const { return m_done; }
    // Waits until the whole flood came or the time ran out, and stops reading; whether it came
    // whole. Once only.
    bool waitDone(int timeoutMs);
    // When the last byte came, once done.
    Clock::time_point doneAt() const { return m_doneAt; }

private:
    void run(int fd, bool listening);

    FloodCheck m_check;
    const qint64 m_total;
    std::atomic<qint64> m_received = 0;
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_intact = true;
    std::atomic<bool> m_stop = false;
    Clock::time_point m_doneAt;
    std::thread m_thread;
};
