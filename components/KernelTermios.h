#pragma once

#include <sys/ioctl.h>
#include <termios.h>

// The kernel's termios2, which carries any rate as a number; glibc's headers lack it, and the
// kernel's own header clashes with glibc's termios.
struct KernelTermios
{
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

// The requests that read it and set it (at once, after the output drained, and flushing input).
inline constexpr unsigned long GetKernelTermios = _IOR('T', 0x2A, KernelTermios);
inline constexpr unsigned long SetKernelTermios = _IOW('T', 0x2B, KernelTermios);
inline constexpr unsigned long SetKernelTermiosDrained = _IOW('T', 0x2C, KernelTermios);
inline constexpr unsigned long SetKernelTermiosFlushed = _IOW('T', 0x2D, KernelTermios);
