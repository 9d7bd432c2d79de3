#pragma once

// Starts the program once more, at once, with glibc's heap backed by 2 MB pages where the system
// offers them, unless the environment already says how. A receive box that keeps megabytes of a
// flood holds the arrivals as they were read, in memory the process never touched before; taken
// 4 KB at a time, the page faults cost more than the reading itself. glibc reads the setting only
// from the environment when a program starts, hence the second start; the process keeps its id.
// Returns only when the program goes on as it is.
//
// Meant to run before any library starts up, so that the second start costs only the loading:
// TESSALINE_START_WITH_LARGE_PAGES in the program's main file puts it there. Uses nothing that
// needs a library's own start-up (no streams, no environ), only the environment it is given.
void StartWithLargePages(int argc, char **argv, char **envp);

// An executable's pre-initialisation functions run before those of the libraries it loads.
#define TESSALINE_START_WITH_LARGE_PAGES                                                           \
    [[gnu::used, gnu::section(".preinit_array")]] static void (*startWithLargePages)(              \
        int, char **, char **)                                                                     \
        = StartWithLargePages
