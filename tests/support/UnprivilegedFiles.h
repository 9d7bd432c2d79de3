#pragma once

#include <QtGlobal>

// While it lives, the calling thread reads and writes files as far as their permissions allow,
// even as root: root's privilege to pass over them is set aside (it stays permitted and comes
// back afterwards). A user without that privilege is not affected.
class UnprivilegedFiles
{
public:
    UnprivilegedFiles();
    ~UnprivilegedFiles();
    UnprivilegedFiles(const UnprivilegedFiles &) = delete;
    UnprivilegedFiles &operator=(const UnprivilegedFiles &) = delete;

    // Whether the thread's privileges could be read and, where it had any, set aside.
    bool isValid() const { return m_valid; }

private:
    quint32 m_effective = 0;
    bool m_lowered = false;
    bool m_valid = false;
};
