#pragma once

#include <QtGlobal>

#include <memory>

// A disk for every recording of the process, made slow or stalled on purpose: each write waits
// for its time at the rate set, and while the gate is closed, for the gate. A gate left closed
// opens by itself after its limit, so that a caller who waits for the disk cannot hang a test;
// timedOut() then tells it had to.
class DiskGate
{
public:
    explicit DiskGate(int limitMs = 20000);
    // Opens the gate and gives the disk its speed back.
    ~DiskGate();
    DiskGate(const DiskGate &) = delete;
    DiskGate &operator=(const DiskGate &) = delete;

    void close();
    void open();
    // Bytes a second the disk writes; 0 for as fast as it can.
    void setRate(qint64 bytesPerSecond);
    bool timedOut() const;
    // Writes waiting at the closed gate.
    int waiting() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
