#pragma once
// The freedesktop MIME applications rules over this machine's files: which
// desktop entries open a MIME type, and which one of them opens it by
// default. The handler store asks them; they know nothing of bundles.
//
// Levels, most important first: $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS,
// $XDG_DATA_HOME/applications, each of $XDG_DATA_DIRS/applications. A
// level's lists are "<desktop>-mimeapps.list" for each name of
// $XDG_CURRENT_DESKTOP (lower-cased, in order), then "mimeapps.list". A
// desktop id ("org.example.App.desktop", a subfolder's name joined with '-')
// names the entry of the first data folder that holds it. Files are read as
// GLib's key-file reader reads them: within a group the last line of a
// repeated key counts, and a list or mimeinfo.cache it does not read at all
// (DesktopEntry::glibRefusedLine) is taken as absent. An entry that GLib
// does not read, that is Hidden=true, has no Exec (and is not D-Bus
// activated), or whose TryExec program or Exec's program (its first
// argument: a path, or a name on PATH) is not found cannot run, and opens
// nothing.
//
// The handlers of a type, in order: level by level, the "Added
// Associations" of each list, then the entries of the level's data folder
// whose MimeType= lists the type (in the order of the folder's
// mimeinfo.cache, its lines for the type and its aliases as they come, the
// others by id); an id that a "Removed Associations" of
// that level or a more important one names is left out. The default is the
// first entry that can run among the "Default Applications" of the lists, in
// order (a removed association does not undo a default line), else the
// first handler. A type that nothing opens falls back to its
// parents in turn (text/x-csrc → text/plain); application/octet-stream is
// nobody's parent here, as every file is a stream of bytes. A type's aliases
// count as the type.
//
// A value: made for one question, it looks at the files as it needs them
// and keeps what it read; make a new one to see later changes. The parse of
// an entry or a mimeinfo.cache is kept for the process while the file's
// size, time and inode stay the same (a screen asks about many types in a
// row, each over every entry). Any thread.

#include "Platform/LaunchServices/DesktopEntry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace tw {

class MimeApplications {
public:
    MimeApplications();
    ~MimeApplications();
    MimeApplications(const MimeApplications &) = delete;
    MimeApplications &operator=(const MimeApplications &) = delete;

    // For MIME types given most specific first: the default entry's path, or
    // an empty string when nothing opens them.
    QString defaultEntry(const QStringList &mimeTypes);
    // Every entry that opens them, in the rules' order (the types' own
    // handlers before their parents').
    QStringList entries(const QStringList &mimeTypes);

    // Why the desktop (GLib's desktop-entry reader) does not load an entry
    // to start it, a phrase such as "its TryExec program "x" is not found";
    // empty when it does. Looks programs up on PATH as it is now.
    static QString whyEntryCannotStart(const DesktopEntry &entry);

    static QString configHome();
    static QString dataHome();
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS.
    static QStringList applicationDirectories();
    // Every list file, most important first.
    static QStringList listFiles();
    // The user's own lists ($XDG_CONFIG_HOME), most important first: the
    // desktop's own lists, then mimeapps.list.
    static QStringList userListFiles();
    // The names a type goes by in the lists: its own, then its aliases.
    static QStringList namesOfType(const QString &mimeType);

private:
    struct Level {
        QList<DesktopEntry> lists;
        int folder = -1; // index of its applications folder; -1 for none
    };
    struct Entry {
        QString path;
        int folder = 0;
        bool read = false;
        bool canRun = false;
        QStringList mimeTypes;
    };
    struct Folder {
        QString path;
        QStringList ids; // the ids it stands for, sorted
        bool cacheRead = false;
        QList<std::pair<QString, QStringList>> cache; // MIME type, ids: mimeinfo.cache's lines in order
    };

    Entry *entry(const QString &id);
    bool canRun(const QString &id);
    QString defaultFor(const QStringList &names);
    QStringList handlersOf(const QStringList &names);
    QStringList declaredIn(int folder, const QStringList &names);

    QList<Level> m_levels;
    QList<Folder> m_folders;
    QHash<QString, Entry> m_entries; // by desktop id
};

} // namespace tw
