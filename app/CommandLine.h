#pragma once

#include <QString>

#include <optional>

// What the command line asks of a start that opens the window.
struct StartOptions
{
    // Both panels' traffic goes into this folder from start-up; empty for none.
    QString recordFolder;
    // The bench kept by the last run comes back, and this run keeps its changes.
    bool restoreBench = true;
};

// Either the program ends at once with exitStatus, having said what it had to, or it starts with
// the options.
struct StartRequest
{
    std::optional<int> exitStatus;
    StartOptions options;
};

// Reads the command line before any application object exists: the window's one aborts where
// there is no display, and help, the version or a mistake need none. Qt's own options
// (-platform, -style, -name, ...) pass unread to the application object, which takes them.
// Help and the version go to stdout (status 0), a mistake with the usage to stderr (status 2),
// no display to stderr in one line (status 1).
StartRequest ReadCommandLine(int argc, char *argv[]);

// Qt ends a start whose display it cannot reach (a stale DISPLAY or WAYLAND_DISPLAY) with an
// abort and a paragraph about reinstalling. Between these two calls, around making the
// application object, that ending is one line on stderr and status 1 instead, as without a
// display; Qt's warnings meanwhile are held back and given out as they came once it is made.
void BeginOpeningDisplay();
void EndOpeningDisplay();
