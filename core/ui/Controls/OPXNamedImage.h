#pragma once
// Images the screens name: looked up as "<name>.png" in the main bundle's
// resources; a few the controls rely on have a drawn stand-in when the bundle
// carries none. Unknown names answer a null image.

#include <QColor>
#include <QPixmap>
#include <QString>

QPixmap OPXImageNamed(const QString &name);

// A drawn stand-in for an icon the bundle does not carry: a rounded square of
// `tint` with the first letter of `title` in white, `size` pixels square.
QPixmap OPXPlaceholderImage(const QString &title, const QColor &tint, int size = 48);

// The tint of the sidebar group at `group` (0 status, 1 security, 2 fast
// cleaning, 3 optimisation, 4 laptop); other values wrap around.
QColor OPXPlaceholderTint(int group);
