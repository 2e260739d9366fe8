#pragma once
// Icons from the desktop's icon theme for the images the screens name (the
// table is ThemeIcons.h). Main thread.

#include <QIcon>
#include <QString>

namespace tw {

// The first icon of the image's theme names that the current theme (or its
// fallback) has; a null icon when none does.
QIcon themeIcon(const QString &imageName);

// Outside a desktop session (a virtual display, the offscreen platform) Qt
// knows no icon theme; this picks an installed freedesktop theme then, so
// that theme icons are found. A theme the desktop chose is kept.
void useDesktopIconTheme();

} // namespace tw
