#include "app/LargePages.h"

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

constexpr char tunables[] = "GLIBC_TUNABLES";
constexpr char largePages[] = "glibc.malloc.hugetlb";

bool systemOffersLargePages()
{
    const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char modes[128] = {};
    const ssize_t got = ::read(fd, modes, sizeof modes - 1);
    ::close(fd);
    return got > 0 && std::strstr(modes, "[never]") == nullptr;
}

} // namespace

void StartWithLargePages(int, char **argv, char **envp)
{
    // The environment as the program was given it: the C library has not taken it in yet.
    const std::string name = std::string(tunables) + '=';
    char **set = nullptr;
    std::vector<char *> environment;
    for (char **entry = envp; entry && *entry; ++entry) {
        if (std::strncmp(*entry, name.c_str(), name.size()) == 0) {
            set = entry;
        } else {
            environment.push_back(*entry);
        }
    }
    // The user's own choice stands, and so the second start goes on here. A start with raised
    // rights drops the setting, so it would never end starting again.
    if ((set && std::strstr(*set, largePages)) || getauxval(AT_SECURE)
        || !systemOffersLargePages()) {
        return;
    }
    const std::string before = set ? std::string(*set).substr(name.size()) : std::string();
    std::string value = name + (before.empty() ? "" : before + ":") + largePages + "=1";
    environment.push_back(value.data());
    environment.push_back(nullptr);
    execve("/proc/self/exe", argv, environment.data());
}
