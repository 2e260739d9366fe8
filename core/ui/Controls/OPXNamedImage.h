#pragma once
// Images the screens name: looked up as "<name>.png" in the main bundle's
// resources; a few the controls rely on have a drawn stand-in when the bundle
// carries none. Unknown names answer a null image.

#include <QPixmap>
#include <QString>

QPixmap OPXImageNamed(const QString &name);
