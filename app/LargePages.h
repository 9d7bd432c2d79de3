#pragma once

#include <string>
#include <vector>

// The environment to start the window program with, so that glibc backs its heap with 2 MB pages
// where the system offers them: a receive box that keeps megabytes of a flood holds the arrivals
// as they were read, in memory the process never touched before, and taken 4 KB at a time the
// page faults cost more than the reading itself. glibc reads the setting only from the
// environment when a program starts, so it is set for the start that follows. Uses nothing that
// needs a library's own start-up (no streams, no environ), only the environment it is given.
class LargePages
{
public:
    explicit LargePages(char **given);
    LargePages(const LargePages &) = delete;
    LargePages &operator=(const LargePages &) = delete;

    // Whether the setting was added: not when the environment already names it (the user's own
    // choice), when the system offers no large pages, or for a start with raised rights, which
    // drops it.
    bool added() const { return m_added; }
    // For execve(2); lives as long as this object.
    char **environment() { return m_environment.data(); }

private:
    std::string m_tunables;
    std::vector<char *> m_environment;
    bool m_added = false;
};

// Starts the running program once more, in the same process, with the setting added; returns
// only when it was not added or the start failed. Runs before any library starts up when
// TESSALINE_START_WITH_LARGE_PAGES stands in the program's main file, so the second start costs
// only the loading.
void StartWithLargePages(int argc, char **argv, char **envp);

// An executable's pre-initialisation functions run before those of the libraries it loads.
#define TESSALINE_START_WITH_LARGE_PAGES                                                           \
    [[gnu::used, gnu::section(".preinit_array")]] static void (*startWithLargePages)(              \
        int, char **, char **)                                                                     \
        = StartWithLargePages
