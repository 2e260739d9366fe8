#pragma once
// The freedesktop base folders of the user, and the user domain's caches
// folders built on them. Values are read from the environment on every call
// (a test that points HOME or XDG_* elsewhere is honoured at once).
// Thread-safe. Implemented beside the domain paths (SearchPaths.cpp).

#include <QString>
#include <QStringList>

namespace tw {

// $XDG_CACHE_HOME and $XDG_DATA_HOME when set to an absolute path, else
// ~/.cache and ~/.local/share.
QString xdgCacheHome();
QString xdgDataHome();

// The user domain's caches folders: the platform's own (xdgCacheHome()),
// then ~/Library/Caches where it exists (a Mac-shaped home). Every user of
// "the user's caches folder" asks here. Nothing is created.
QStringList userCachesDirectories();

} // namespace tw
