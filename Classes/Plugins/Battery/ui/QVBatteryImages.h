#pragma once
// Images of the battery screens, by the names the screens use (with or
// without ".png"): the bundle's image when it carries one, otherwise a
// stand-in drawn in code: the charge images "0".."100" as a battery filled to
// that level, the outline's icons from the desktop theme (or a lettered
// square when the theme has none).

#include <QPixmap>
#include <QString>

QPixmap QVBatteryImageNamed(const QString &name, int size = 16);

// A battery outline filled to `percent` (green, red at 20 or less), with a
// plug mark when `charging`.
QPixmap QVDrawnBatteryImage(int percent, bool charging, int size = 48);
