#pragma once
// The one table from the images the screens name (tool icons of the sidebar
// and headers, cleaner rows, logos, toolbar and status images) to icon names
// of the freedesktop icon theme. Each image has its names best first; the
// widget side (ui/ThemeIcon.h) takes the first the desktop's theme has.
// Plain data, any thread.

#include <QStringList>

namespace tw {

// The theme names that stand for `imageName`, best first. A name the table
// does not know is taken as a theme name itself, so callers may also ask for
// "folder" or "preferences-system" directly.
QStringList themeIconNamesFor(const QString &imageName);

// Every image name the table knows, in table order.
QStringList knownImageNames();

} // namespace tw
