// Preloaded under the program and Qt Serial Port: a pseudo-terminal the test adopts answers the
// modem-line and break ioctls from the state kept here, which a pty itself lacks. Every other
// descriptor and request goes to the system untouched. The test reaches the state through the
// functions of ModemShim.h in the same process.
#include "tests/support/ModemShim.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

struct Modem
{
    std::mutex lock;
    bool adopted = false;
    dev_t device = 0;
    // As an open leaves a real port: DTR and RTS raised.
    int lines = TIOCM_DTR | TIOCM_RTS;
    bool breaking = false;
    std::vector<ModemShimEvent> events;
};

Modem &modem()
{
    static Modem state;
    return state;
}

IoctlFunction realIoctl()
{
    static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

long long nowNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

constexpr int outputLines = TIOCM_DTR | TIOCM_RTS;

// Sets the outputs and notes the change; the caller holds the lock.
void setOutputs(Modem &state, int outputs)
{
    const int next = (state.lines & ~outputLines) | (outputs & outputLines);
    if (next != state.lines) {
        state.lines = next;
        state.events.push_back({ nowNs(), ModemShimLines, next & outputLines });
    }
}

void setBreak(Modem &state, bool on)
{
    state.breaking = on;
    state.events.push_back({ nowNs(), on ? ModemShimBreakOn : ModemShimBreakOff, 0 });
}

bool isAdopted(int fd)
{
    Modem &state = modem();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.adopted) {
            return false;
        }
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    return state.adopted && status.st_rdev == state.device;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);

    const bool handled = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS
        || request == TIOCMBIC || request == TIOCSBRK || request == TIOCCBRK || request == TCSBRK
        || request == TCSBRKP;
    if (!handled || !isAdopted(fd)) {
        return realIoctl()(fd, request, argument);
    }
    Modem &state = modem();
    std::lock_guard<std::mutex> guard(state.lock);
    auto *bits = static_cast<int *>(argument);
    switch (request) {
    case TIOCMGET:
        *bits = state.lines;
        break;
    case TIOCMSET:
        setOutputs(state, *bits);
        break;
    case TIOCMBIS:
        setOutputs(state, state.lines | *bits);
        break;
    case TIOCMBIC:
        setOutputs(state, state.lines & ~*bits);
        break;
    case TIOCSBRK:
        setBreak(state, true);
        break;
    case TIOCCBRK:
        setBreak(state, false);
        break;
    default:
        // A timed break the system would hold for its length: told as one, at once.
        setBreak(state, true);
        setBreak(state, false);
        break;
    }
    return 0;
}

__attribute__((visibility("default"))) int modem_shim_adopt(const char *path)
{
    struct stat status = {};
    if (stat(path, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return -1;
    }
    Modem &state = modem();
    std::lock_guard<std::mutex> guard(state.lock);
    state.adopted = true;
    state.device = status.st_rdev;
    state.lines = TIOCM_DTR | TIOCM_RTS;
    state.breaking = false;
    state.events.clear();
    return 0;
}

__attribute__((visibility("default"))) void modem_shim_release()
{
    Modem &state = modem();
    std::lock_guard<std::mutex> guard(state.lock);
    state.adopted = false;
}

__attribute__((visibility("default"))) void modem_shim_set_inputs(int lines)
{
    Modem &state = modem();
    std::lock_guard<std::mutex> guard(state.lock);
    state.lines = (state.lines & outputLines) | (lines & ~outputLines);
}

__attribute__((visibility("default"))) int modem_shim_lines()
{
    Modem &state = modem();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.lines;
}

__attribute__((visibility("default"))) int modem_shim_events(ModemShimEvent *out, int max)
{
    Modem &state = modem();
    std::lock_guard<std::mutex> guard(state.lock);
    const int count = static_cast<int>(state.events.size());
    for (int i = 0; i < count && i < max; ++i) {
        out[i] = state.events[static_cast<size_t>(i)];
    }
    return count;
}

} // extern "C"
