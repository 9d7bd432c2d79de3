/*
 * Stands in front of the C library's ioctl and refuses or rounds termios2 sets whose output rate
 * is above a ceiling. A RateCeiling only sets the atomics that ioctl reads, so the ceiling holds
 * for the whole process, and two fixtures alive at once would overwrite each other's.
 */
#include "tests/support/RateCeiling.h"
#include "components/KernelTermios.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

// No ceiling while none lives.
std::atomic<qint64> ceiling { -1 };
std::atomic<int> refusedSets { 0 };
std::atomic<bool> rounds { false };

bool setsTermios2(unsigned long request)
{
    return request == SetKernelTermios || request == SetKernelTermiosDrained
        || request == SetKernelTermiosFlushed;
}

} // namespace

// In the executable, so Qt Serial Port's calls come here before the C library's.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, ...);
    // RTLD_NEXT finds the definition after this one; calling ioctl by its name would come back
    // here.
    static const auto next = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    const qint64 limit = ceiling.load();
    if (limit >= 0 && setsTermios2(request) && argument
        && static_cast<const KernelTermios *>(argument)->c_ospeed > limit) {
        // Counted before the answer is chosen, so refused() includes rounded sets too.
        ++refusedSets;
        if (!rounds) {
            errno = EINVAL;
            return -1;
        }
        KernelTermios rounded = *static_cast<const KernelTermios *>(argument);
        rounded.c_ispeed = speed_t(limit);
        rounded.c_ospeed = speed_t(limit);
        return next(fd, request, &rounded);
    }
    return next(fd, request, argument);
}

RateCeiling::RateCeiling(qint64 limit, Answer answer)
{
    // The ceiling is stored last, so a call that sees it also finds the count reset and the answer
    // chosen.
    refusedSets = 0;
    rounds = answer == Answer::Rounds;
    ceiling = limit;
}

RateCeiling::~RateCeiling()
{
    ceiling = -1;
}

int RateCeiling::refused() const
{
    return refusedSets.load();
}
