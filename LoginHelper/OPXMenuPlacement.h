#pragma once
// Where the drop-down opens, in top-left screen coordinates: its left edge
// at the item's left edge when (screen width − item x) exceeds the window's
// width, else the right edges aligned (also when there is no screen); its
// top one pixel below the item's bottom. An item in the lower half of its
// screen (a bottom panel) opens the window above it instead. The result is
// kept inside the screen's available area when there is one.
//
// An empty item rectangle (trays that do not tell where the item is) is
// replaced by a 28 × 28 square centred on the pointer.

#include <QPoint>
#include <QRect>

namespace OPXMenuPlacement {

QRect itemRect(const QRect &trayGeometry, const QPoint &pointer);
// screen and available are empty when there is no screen.
QPoint windowOrigin(const QRect &item, const QSize &window, const QRect &screen, const QRect &available);

} // namespace OPXMenuPlacement
