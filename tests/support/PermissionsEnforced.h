#pragma once

#include <array>

#include <linux/capability.h>

// While it lives, file permissions hold for the calling thread even when the tests run as root:
// the capabilities that override them are taken out of the thread's effective set, and put
// back afterwards. A file without read permission then cannot be read for real.
class PermissionsEnforced
{
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    PermissionsEnforced(const PermissionsEnforced &) = delete;
    PermissionsEnforced &operator=(const PermissionsEnforced &) = delete;

    // False when the thread kept a capability that overrides permissions.
    bool isValid() const { return m_valid; }

private:
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> m_saved {};
    bool m_changed = false;
    bool m_valid = false;
};
