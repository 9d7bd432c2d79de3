/*
 * Clears two file capabilities from the calling thread's effective set and restores the saved set
 * at the end. The permitted set is left alone, which is what allows them to be raised again. Linux
 * keeps capabilities per thread, so the fixture must end on the thread that made it.
 */
#include "tests/support/UnprivilegedFiles.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr quint32 passOverPermissions
    = CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH);

struct Capabilities
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};

    bool get() { return syscall(SYS_capget, &header, data) == 0; }
    bool set() { return syscall(SYS_capset, &header, data) == 0; }
};

} // namespace

UnprivilegedFiles::UnprivilegedFiles()
{
    Capabilities capabilities;
    if (!capabilities.get()) {
        return;
    }
    m_effective = capabilities.data[0].effective;
    // With nothing to set aside, m_lowered stays false and the destructor changes nothing.
    if ((m_effective & passOverPermissions) == 0) {
        m_valid = true;
        return;
    }
    capabilities.data[0].effective &= ~passOverPermissions;
    m_lowered = capabilities.set();
    m_valid = m_lowered;
}

UnprivilegedFiles::~UnprivilegedFiles()
{
    Capabilities capabilities;
    if (m_lowered && capabilities.get()) {
        capabilities.data[0].effective = m_effective;
        capabilities.set();
    }
}
