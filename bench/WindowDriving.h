#pragma once

#include "app/Form1.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

// Driving the real window from a benchmark, which has no test framework to report a failure to.

// A control by its name; a benchmark without it measures nothing, so the process ends.
template<class T> T *control(Form1 &form, const char *name)
{
    T *found = form.findChild<T *>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(2);
    }
    return found;
}

// Serves the window's events for a while. QTest::qWait naps between its rounds of events, which
// would pace the window's timers and reads; a real event loop does not.
inline void serveEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves the window's events until done() holds or the time runs out; the probe timer both
// checks and times its own ticks, so its longest gap is the longest the window kept any event
// waiting.
struct Probe
{
    double longestMs = 0;
    bool finished = false;
};

inline Probe serveUntil(const std::function<bool()> &done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    Probe probe;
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
