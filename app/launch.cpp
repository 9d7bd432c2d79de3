#include "app/LargePages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

// What a user starts: the window program, which lies beside it at the same place in the build
// and installed, started in this same process with the heap on large pages. This one loads the C
// and C++ libraries alone, so the start it adds costs next to nothing, where the window program
// starting itself again would load Qt twice.
int main(int, char *argv[], char *envp[])
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string window = TESSALINE_WINDOW_PROGRAM;
    if (length > 0) {
        const std::string path(self, std::size_t(length));
        window = path.substr(0, path.rfind('/') + 1) + window;
    }
    LargePages start(envp);
    execve(window.c_str(), argv, start.environment());
    std::fprintf(
        stderr, "%s: cannot start %s: %s\n", argv[0], window.c_str(), std::strerror(errno));
    return 127;
}
