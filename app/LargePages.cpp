/*
 * Builds a new environment list with the heap setting merged in and, if it was added, executes the
 * running program again with that list. The second start finds the setting already named, so it
 * adds nothing and carries on instead of looping.
 */
#include "app/LargePages.h"

#include <cstring>

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

constexpr char tunables[] = "GLIBC_TUNABLES=";
constexpr char largePages[] = "glibc.malloc.hugetlb";

bool systemOffersLargePages()
{
    const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char modes[128] = {};
    // One byte stays zero, so the text is terminated for strstr.
    const ssize_t got = ::read(fd, modes, sizeof modes - 1);
    ::close(fd);
    return got > 0 && std::strstr(modes, "[never]") == nullptr;
}

} // namespace

LargePages::LargePages(char **given)
{
    const std::size_t name = std::strlen(tunables);
    char *set = nullptr;
    for (char **entry = given; entry && *entry; ++entry) {
        if (std::strncmp(*entry, tunables, name) == 0) {
            set = *entry;
        } else {
            m_environment.push_back(*entry);
        }
    }
    m_added = !(set && std::strstr(set, largePages)) && getauxval(AT_SECURE) == 0
        && systemOffersLargePages();
    if (m_added) {
        const std::string before = set ? std::string(set + name) : std::string();
        // An existing value is kept in front: "a=1" becomes
        // "GLIBC_TUNABLES=a=1:glibc.malloc.hugetlb=1".
        m_tunables = tunables + (before.empty() ? before : before + ':') + largePages + "=1";
        // Points into m_tunables, which must not change from here on.
        m_environment.push_back(m_tunables.data());
    } else if (set) {
        m_environment.push_back(set);
    }
    m_environment.push_back(nullptr);
}

void StartWithLargePages(int, char **argv, char **envp)
{
    LargePages start(envp);
    if (start.added()) {
        execve("/proc/self/exe", argv, start.environment());
    }
}
