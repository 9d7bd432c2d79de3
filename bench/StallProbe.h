#pragma once

#include <functional>

// How long the window kept its events waiting while it was busy: a 10 ms timer in its event loop
// notes the longest gap between its ticks.
struct StallProbe
{
    double longestMs = 0;
    // done() held before the time ran out.
    bool finished = false;
};

// Serves the window's events until done() holds or the time runs out; the probe timer both
// checks done() and times its own ticks.
StallProbe serveUntil(const std::function<bool()> &done, int timeoutMs);
