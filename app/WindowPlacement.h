#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of this outer size, frame and all, first goes in a screen's available area:
// centred; one that does not fit lies against the area's top (or left) edge instead, so its
// title bar stays in reach and it runs off at the bottom (or right).
QPoint PlaceWindow(const QSize &outerSize, const QRect &available);
