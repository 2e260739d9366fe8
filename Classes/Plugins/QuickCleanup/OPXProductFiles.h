#pragma once
// What belongs to the product itself and is never offered by a cleaner: the
// bundle identifiers of its programs (main application, status-menu helper,
// self-uninstaller, root helper) and whatever is named after them (their
// preferences, caches, saved state, launch jobs, installed helper), the
// support folder with everything in it (settings, logs, restore points) and
// the folders that hold it, and the application bundle itself.
//
// Pure path arithmetic on the current HOME, system root and main bundle
// (links resolved where the path exists). Any thread.

#include <QString>
#include <QStringList>

// The identifiers above; an identifier equal to one of them, or one of them
// followed by ".", is the product's.
QStringList OPXProductBundleIdentifiers();
bool OPXIsProductBundleIdentifier(const QString &identifier);

// The path is one of the product's files, lies inside one, or holds one.
bool OPXIsProductPath(const QString &path);
