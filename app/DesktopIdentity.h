#pragma once

class QWidget;

// Gives a top-level window, before it is first shown, the name the desktop knows the program
// by: the application's desktop file name. Wayland's app id is made from it by Qt; on X11 it
// becomes the window's class, which docks match against the entry's StartupWMClass to tie the
// window to its entry and icon. Without a desktop file name nothing changes.
void AnnounceDesktopId(QWidget &window);
