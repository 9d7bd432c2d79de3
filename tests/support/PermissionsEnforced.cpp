/*
 * Lowers the calling thread's overriding capabilities and restores the saved set at the end. Both
 * calls act on the current thread, so the object must be destroyed on the thread that made it.
 */
#include "tests/support/PermissionsEnforced.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The header has the calls' structures but no wrappers; capabilities are per thread.
bool capabilities(__user_cap_data_struct *data)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(const __user_cap_data_struct *data)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Capabilities 1, 2 and 3 make the mask 14, all in the first 32-bit word.
constexpr __u32 overrides
    = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

} // namespace

PermissionsEnforced::PermissionsEnforced()
{
    if (!capabilities(m_saved.data())) {
        return;
    }
    if ((m_saved[0].effective & overrides) == 0) {
        m_valid = true;
        return;
    }
    auto reduced = m_saved;
    // The permitted set keeps the bits; without them there the destructor could not raise them
    // again.
    reduced[0].effective &= ~overrides;
    m_changed = setCapabilities(reduced.data());
    m_valid = m_changed;
}

PermissionsEnforced::~PermissionsEnforced()
{
    if (m_changed) {
        setCapabilities(m_saved.data());
    }
}
