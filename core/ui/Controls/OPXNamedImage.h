#pragma once
// Images the screens name: looked up as "<name>.png" in the main bundle's
// resources, else as the desktop theme's icon for the name (the platform
// layer's table), else, for a few the controls rely on, a drawn stand-in.
// Unknown names answer a null image.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// `size` is the size in pixels a theme icon is drawn at; ask for the size the
// image is shown at, so that it is never scaled up.
QPixmap OPXImageNamed(const QString &name, int size = 128);
// The same as an icon, which draws sharp at every size it is asked for.
QIcon OPXIconNamed(const QString &name);

// A drawn stand-in for an icon the bundle does not carry: a rounded square of
// `tint` with the first letter of `title` in white, `size` pixels square.
QPixmap OPXPlaceholderImage(const QString &title, const QColor &tint, int size = 48);

// The tint of the sidebar group at `group` (0 status, 1 security, 2 fast
// cleaning, 3 optimisation, 4 laptop); other values wrap around.
QColor OPXPlaceholderTint(int group);
