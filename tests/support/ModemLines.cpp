/*
 * Looks the shim's functions up at run time, so the test program links and runs without it. When
 * one is missing, calls do nothing or return -1 or an empty list. The object's lifetime spans
 * adoption to release, and changesOf() works on the copy events() takes.
 */
#include "tests/support/ModemLines.h"

#include <QFile>

#include <dlfcn.h>

namespace {

template<class Function> Function shimFunction(const char *name)
{
    // Searches the objects loaded in the process, preloaded ones included; null when the name is
    // not found.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

ModemLines::ModemLines(const QString &ptyPath)
{
    const auto adopt = shimFunction<int (*)(const char *)>("modem_shim_adopt");
    m_valid = adopt && adopt(QFile::encodeName(ptyPath).constData()) == 0;
}

ModemLines::~ModemLines()
{
    if (const auto release = shimFunction<void (*)()>("modem_shim_release")) {
        release();
    }
}

bool ModemLines::shimLoaded()
{
    return shimFunction<void *>("modem_shim_adopt") != nullptr;
}

void ModemLines::setInputs(int lines)
{
    if (const auto set = shimFunction<void (*)(int)>("modem_shim_set_inputs")) {
        set(lines);
    }
}

int ModemLines::lines() const
{
    const auto get = shimFunction<int (*)()>("modem_shim_lines");
    return get ? get() : -1;
}

QList<ModemShimEvent> ModemLines::events() const
{
    const auto get = shimFunction<int (*)(ModemShimEvent *, int)>("modem_shim_events");
    if (!get) {
        return {};
    }
    // The first call only counts. More changes may come before the second, so its count can exceed
    // the buffer: 5, then 7, keeps 5.
    QList<ModemShimEvent> all(get(nullptr, 0));
    const int count = get(all.data(), int(all.size()));
    all.resize(qMin<qsizetype>(count, all.size()));
    return all;
}

QList<double> ModemLines::changesOf(int line) const
{
    QList<double> times;
    // The adoption starts with both raised.
    int before = line;
    long long first = -1;
    for (const ModemShimEvent &event : events()) {
        if (event.kind != ModemShimLines) {
            continue;
        }
        const int state = event.lines & line;
        // An event may come from the other line alone, which is no change here.
        if (state != before) {
            if (first < 0) {
                first = event.ns;
            }
            // Changes at 5000000 and 8500000 ns give 0 and 3.5.
            times << double(event.ns - first) / 1e6;
        }
        before = state;
    }
    return times;
}
