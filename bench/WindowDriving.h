#pragma once

#include "app/Form1.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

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
