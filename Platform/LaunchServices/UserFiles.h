#pragma once
// Changes to the user's own configuration files (autostart entries, the MIME
// applications lists, application entries), made so that nothing else ever
// changes: no file of the system, no file of another user, no file's owner
// or mode.
//
// A file is the user's own when it is a plain file of the process's user
// (its effective uid, also for root), its owner may write it, and it lies,
// once every link on the way is followed, in none of the system's folders:
// $XDG_CONFIG_DIRS (/etc/xdg), $XDG_DATA_DIRS (/usr/local/share, /usr/share),
// /etc and /usr. What stands at a path is one of:
//  - Own: the user's own file, or a link that leads to one. A change
//    replaces that file atomically, its mode (and, where the user may, its
//    group) kept; a link stays a link.
//  - Absent: nothing stands there. A change makes a new file, only new
//    (what appears meanwhile is never written over), in a folder that is the
//    user's own folder (theirs, and in no system folder).
//  - LinkElsewhere: a link that leads to a file of the system, of another
//    user, to nothing, or to something that is not a plain file. It is never
//    written through: a change is made only where the caller allows it
//    (UserFileChange::ownCopyAllowed, after the user was told), and then the
//    user's own new file takes the link's place; what the link led to stays.
//  - Refused: a plain file of another user, a read-only file, a file with
//    another name (a hard link: a change would part the names, the other
//    keeping the old contents), a file in a system folder, something that is
//    not a file, or a folder that is not the user's own. It is left as it is.
// Each answer but Own and Absent carries a sentence for the user: what
// stands there, and what to do.
//
// Any thread; each call looks at the file system afresh.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tw {

// One change of the user's files: what the caller allows, and, when it was
// not made, why.
struct UserFileChange {
    // In: a link that leads elsewhere may be replaced by the user's own file.
    bool ownCopyAllowed = false;
    // Out: the change was not made only because such a link stands in its
    // way; `reason` says which link and where it leads.
    bool needsOwnCopy = false;
    // Out: why the change was not made, a sentence for the user.
    QString reason;
};

struct UserFileAccess {
    enum State { Own, Absent, LinkElsewhere, Refused };
    State state = Refused;
    // The file a change reaches: the path itself, or where its links lead.
    QString target;
    // For LinkElsewhere and Refused.
    QString reason;
};

UserFileAccess userFileAccess(const QString &path);

// Writes `data` as the whole new contents of the file at `path` by the rules
// above; false with change.reason (and change.needsOwnCopy) when it did not.
bool writeUserFile(const QString &path, const QByteArray &data, UserFileChange &change);
// Makes a new file only (Absent above): false, with the reason, when
// anything stands at the path or the folder is not the user's own.
bool createUserFile(const QString &path, const QByteArray &data, QString *reason = nullptr);

} // namespace tw
