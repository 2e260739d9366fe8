#pragma once
// The user's trash folders, answered in one place for every part of the
// product that empties or measures "the Trash".
//
//   userTrashFolders()    the freedesktop home trash ($XDG_DATA_HOME/Trash,
//                         ~/.local/share/Trash when the variable is unset or
//                         relative): its files/ folder, with info/ beside it;
//                         then ~/.Trash when it exists
//   volumeTrashFolders()  the current user's trash on every other volume:
//                         "<volume>/.Trash-<uid>" (files/ with info/) and
//                         "<volume>/.Trashes/<uid>", for the entries of
//                         <root>/Volumes in name order and, on the real system
//                         root, the mount points of local and removable file
//                         systems other than "/"
//
// A trash folder counts only when it is a real folder (no link anywhere in
// its last steps) owned by the user: everything in it is removed as root,
// and a planted link or someone else's folder would lead the removal
// elsewhere. An entry of a freedesktop files/ folder is removed together with
// its info/<name>.trashinfo (removeTrashInfoForEntry); an entry without one is
// an entry all the same (logged once).
//
// Stateless free functions; any thread.

#include <QList>
#include <QString>

namespace tw {

struct TrashFolder {
    QString files; // the folder whose entries are the trashed items
    QString info;  // the freedesktop info folder beside it; empty for ~/.Trash and .Trashes/<uid>
};

QList<TrashFolder> userTrashFolders();
QList<TrashFolder> volumeTrashFolders();
// userTrashFolders() then volumeTrashFolders().
QList<TrashFolder> allTrashFolders();

// For an entry directly inside a freedesktop trash's files/ folder: the path
// of its info file (which may not exist); empty for anything else.
QString trashInfoPathForEntry(const QString &entryPath);
// Removes the info file of an entry that has left a freedesktop trash. True
// when there is none left (removed, never there, or not a trash entry).
bool removeTrashInfoForEntry(const QString &entryPath);

} // namespace tw
