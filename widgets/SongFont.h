#pragma once

#include <QFont>

// The window's typeface: a Song face covering GB2312. fontconfig maps the usual names of that
// face to a Latin font, so they are substituted by CJK families that Debian ships.
QFont SongFont(qreal pointSize, bool bold = false);
