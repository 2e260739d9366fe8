#pragma once
// The list of folders a Quick Cleanup cleaner searches, as its preferences
// pane keeps it: stored under one user-defaults key as a keyed archive of the
// array of paths, the local Applications folder when nothing (or no array) is
// stored, and an empty list kept empty once stored so. Additions and removals
// are saved at once.
//
// Main thread; the defaults object must outlive the list.

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QStringList>

namespace tw {
class UserDefaults;
}

class OPXSearchFoldersList {
public:
    OPXSearchFoldersList(tw::UserDefaults &defaults, QString key);

    const QStringList &folders() const { return m_folders; }

    // Replaces the list with the stored one (or the default) .
    void load();
    // Stores the list and synchronises the defaults.
    void save();
    // Appends the path unless listed already; saves either way. Answers
    // whether the list changed.
    bool addFolder(const QString &path);
    // Removes the folder at `row` (nothing for a row out of range) and saves.
    // Answers the row to select next (the same index, -1 when the list is
    // left with no row there).
    int removeFolderAt(int row);

    // Whether a folder may be chosen: a folder on a mounted local-disk volume
    // that is not a symbolic link; otherwise the error the folder panel shows
    // ("OPXErrorDomain" 101).
    static tw::OptionalError validateFolder(const QString &path);

private:
    tw::UserDefaults &m_defaults;
    QString m_key;
    QStringList m_folders;
};
