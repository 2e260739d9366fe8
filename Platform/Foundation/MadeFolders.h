#pragma once
// Which of the user's folders the product made, so that its uninstaller
// removes them again once they are empty, and no folder the user (or another
// program) had before.
//
// The folders are the user's Library and its Application Support,
// Preferences, Caches and Logs, and the autostart folder of the default
// configuration folder (~/.config/autostart), where the companion's entry
// goes. The main application notes, each time it
// starts and before it writes anything there, those that are missing
// (noteMissingHomeFolders): whatever makes them afterwards, it is the
// product. The note is a text file in the product's support folder
// (madeFoldersRecordPath: "~/Library/Application Support/Tidewell/Made
// folders"), one folder a line, relative to the home folder; later starts add
// to it.
//
// Free functions; any thread.

#include <QString>
#include <QStringList>

namespace tw {

// The folders of `home` the product may make, relative to it, parents first.
QStringList foldersTheProductMayMake();

// <home>/Library/Application Support/Tidewell/Made folders
QString madeFoldersRecordPath(const QString &home);

// Notes the folders of `home` that are missing now (making the record's
// folder, which the product makes anyway). False when the record cannot be
// written.
bool noteMissingHomeFolders(const QString &home);

// The noted folders that are on the list, relative to `home`, parents first.
QStringList madeHomeFolders(const QString &home);

} // namespace tw
