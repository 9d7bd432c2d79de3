/*
 * Carries one measurement between processes as a line of text, which print writes and parse reads
 * back.
 */
#include "bench/FloodResult.h"

#include <sys/resource.h>

#include <cstdio>

void FloodResult::print() const
{
    std::printf("RESULT %.3f %.3f %ld %d\n", rate, stallMs, rssKb, complete ? 1 : 0);
    std::fflush(stdout);
}

FloodResult FloodResult::parse(const QByteArray &output)
{
    FloodResult result;
    // Stays false unless the line's fourth number is 1, so a truncated line counts as incomplete.
    result.complete = false;
    const qsizetype at = output.lastIndexOf("RESULT ");
    if (at >= 0) {
        int complete = 0;
        std::sscanf(output.constData() + at, "RESULT %lf %lf %ld %d", &result.rate, &result.stallMs,
            &result.rssKb, &complete);
        result.complete = complete == 1;
    }
    return result;
}

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in kilobytes.
    return usage.ru_maxrss;
}
