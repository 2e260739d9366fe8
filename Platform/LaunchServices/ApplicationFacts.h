#pragma once
// What the screens show of an application, read straight from its files: an
// application bundle ("Foo.app", its Info.plist and Resources) or a desktop
// entry ("foo.desktop"). Nothing is cached and nothing is started; any
// thread.

#include <QString>

namespace tw {

// The name the application shows: a bundle's CFBundleDisplayName, else its
// CFBundleName, else its folder name without ".app"; a desktop entry's Name=
// in the user's language, else Name=, else its file name without
// ".desktop". Empty for an empty path.
QString applicationDisplayName(const QString &applicationPath);

// The application's own icon: the image file a bundle's CFBundleIconFile
// names in its Resources folder (as named, or with ".png", ".svg" or ".icns"
// added), or a desktop entry's Icon= (a theme icon name or an image path).
// Empty when it has none.
QString applicationIconName(const QString &applicationPath);

// The identity a stored file may be named after: a bundle's
// CFBundleIdentifier, a desktop entry's file name without ".desktop", else
// the file name without its extension. Empty for an empty path.
QString applicationIdentity(const QString &applicationPath);

} // namespace tw
