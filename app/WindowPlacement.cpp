/*
 * Centres, then clamps: 1000 wide in an 800-wide area from 0 moves from about -100 to 0.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

QPoint PlaceWindow(const QSize &outerSize, const QRect &available)
{
    QRect placed({}, outerSize);
    placed.moveCenter(available.center());
    return { std::max(placed.left(), available.left()), std::max(placed.top(), available.top()) };
}
