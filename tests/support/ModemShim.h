#pragma once

// The modem lines of a pseudo-terminal, kept by the preloaded modem shim for the test that runs
// under it. Plain C, so the shim and the test share it.

#ifdef __cplusplus
extern "C" {
#endif

enum ModemShimKind { ModemShimLines = 0, ModemShimBreakOn = 1, ModemShimBreakOff = 2 };

// A change the program made: DTR and RTS (TIOCM_ bits) after it, or a break begun or ended, on
// the monotonic clock.
struct ModemShimEvent
{
    long long ns;
    int kind;
    int lines;
};

// The pty at path answers the modem ioctls from here from now on, starting with DTR and RTS
// raised and no input line on; 0 when adopted.
int modem_shim_adopt(const char *path);
void modem_shim_release();
// CTS, DSR, DCD and RI as TIOCM_ bits.
void modem_shim_set_inputs(int lines);
int modem_shim_lines();
// Copies up to max of the changes since the adoption; returns how many there are.
int modem_shim_events(struct ModemShimEvent *out, int max);

#ifdef __cplusplus
}
#endif
