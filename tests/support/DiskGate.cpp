/*
 * Puts a hook before the recording writes that holds up the writing thread, while the test steers
 * it from outside. Both sides share one state block under its mutex. The hook co-owns that block,
 * so a write still inside pass() may outlast the gate.
 */
#include "tests/support/DiskGate.h"

#include "components/RecordWriter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct DiskGate::State
{
    std::mutex mutex;
    std::condition_variable opened;
    bool closed = false;
    bool timedOut = false;
    int waiting = 0;
    std::chrono::steady_clock::time_point limit;
    qint64 rate = 0;
    int limitMs = 0;

    void pass(qsizetype bytes)
    {
        std::unique_lock lock(mutex);
        // Raised and lowered under the same lock, so waiting() sees only writes blocked in the
        // wait, which gives the mutex up.
        ++waiting;
        // The limit runs from close(), so the first write to reach it opens the gate for the
        // others too.
        if (closed && !opened.wait_until(lock, limit, [this] { return !closed; })) {
            closed = false;
            timedOut = true;
        }
        --waiting;
        const qint64 perSecond = rate;
        lock.unlock();
        if (perSecond > 0) {
            // Slept without the lock, so the gate stays operable: 50 bytes at a rate of 1000 take
            // 50000 microseconds.
            std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1000000 / perSecond));
        }
    }
};

DiskGate::DiskGate(int limitMs)
    : m_state(std::make_shared<State>())
{
    m_state->limitMs = limitMs;
    RecordWriter::setBeforeWrite([state = m_state](qsizetype bytes) { state->pass(bytes); });
}

DiskGate::~DiskGate()
{
    // Taking the hook out would not wake a write already stalled.
    open();
    RecordWriter::setBeforeWrite({});
}

void DiskGate::close()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    m_state->limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_state->limitMs);
}

void DiskGate::open()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->closed = false;
    }
    m_state->opened.notify_all();
}

void DiskGate::setRate(qint64 bytesPerSecond)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->rate = bytesPerSecond;
}

int DiskGate::waiting() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->waiting;
}

bool DiskGate::timedOut() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->timedOut;
}
