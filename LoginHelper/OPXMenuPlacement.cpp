/*
 * Computes the item's rectangle and from it the drop-down's corner; clamping comes last, so the
 * available area wins over alignment with the item.
 */
#include "LoginHelper/OPXMenuPlacement.h"

#include <algorithm>

namespace OPXMenuPlacement {

QRect itemRect(const QRect &trayGeometry, const QPoint &pointer)
{
    if (trayGeometry.isValid() && !trayGeometry.isEmpty())
        return trayGeometry;
    return QRect(pointer.x() - 14, pointer.y() - 14, 28, 28);
}

QPoint windowOrigin(const QRect &item, const QSize &window, const QRect &screen, const QRect &available)
{
    const int screenRight = screen.isEmpty() ? 0 : screen.x() + screen.width();
    // With a screen 1920 wide from 0, a window 300 wide and an item 28 wide at 1700, only 220
    // remain, so x is 1428.
    int x = screenRight - item.x() > window.width() ? item.x() : item.x() + item.width() - window.width();
    int y = item.y() + item.height() + 1;
    if (!screen.isEmpty() && item.center().y() > screen.center().y())
        y = item.y() - 1 - window.height();
    if (!available.isEmpty()) {
        // The inner max keeps the upper bound from falling below the lower, as std::clamp
        // requires; an oversized window starts at the area's left edge.
        x = std::clamp(x, available.left(), std::max(available.left(), available.x() + available.width() - window.width()));
        y = std::clamp(y, available.top(), std::max(available.top(), available.y() + available.height() - window.height()));
    }
    return {x, y};
}

} // namespace OPXMenuPlacement
