#pragma once

class QIcon;
class QWidget;

// The program's icon for its windows, drawn from the vector drawing at each size a desktop asks
// of a window (the X11 window icon carries them all): 16 to 256 pixels.
QIcon ProgramIcon();

// Gives a top-level window, before it is first shown, the name the desktop knows the program
// by: the application's desktop file name. Wayland's app id is made from it by Qt; on X11 it
// becomes the window's class, which docks match against the entry's StartupWMClass to tie the
// window to its entry and icon. Without a desktop file name nothing changes.
void AnnounceDesktopId(QWidget &window);
