/*
 * Runs a nested event loop whose 10 ms timer measures the gaps between its ticks and asks done()
 * at each one. A handler that holds the thread for 250 ms shows as a gap of about that length.
 */
#include "bench/StallProbe.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

StallProbe serveUntil(const std::function<bool()> &done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    StallProbe probe;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    auto last = Clock::now();
    const auto deadline = last + std::chrono::milliseconds(timeoutMs);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const auto now = Clock::now();
        probe.longestMs = std::max(
            probe.longestMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        // Asked before the deadline is checked, so a condition met during a long stall still
        // counts as finished.
        if (done()) {
            probe.finished = true;
            loop.quit();
        } else if (now > deadline) {
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
    return probe;
}
