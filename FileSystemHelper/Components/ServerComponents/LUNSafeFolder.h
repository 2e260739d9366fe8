#pragma once
// Opening the folder of a path for descriptor-relative work as root without
// following a symbolic link that an unprivileged user could have put in the
// way.
//
// The path is walked one component at a time (openat with O_NOFOLLOW). A
// symbolic link among its folders is followed only when nobody but root (or
// the helper's own user) can change the folder that holds it: that folder is
// owned by root and writable by neither group nor others, or it is a sticky
// folder of root's and the link is root's. Any other link fails with ELOOP,
// so a user who swaps one of their folders for a link while a request waits
// cannot redirect a root removal, copy or move elsewhere.
//
// Thread-safe; no state.

#include <QByteArray>
#include <QList>

namespace LUNSafeFolder {

// A symbolic link a walk followed: its path as the walk reached it (the
// folders walked so far, links worked out, then its name) and what it held,
// read from the folder the walk found it in.
struct Link {
    QByteArray path;
    QByteArray target;
    bool operator==(const Link &) const = default;
};

// The components of a path as a walk takes them, one at a time: empty ones
// and "." left out, ".." kept (it leaves the folder walked into last).
QList<QByteArray> componentsOf(const QByteArray &path);

// A descriptor (O_RDONLY | O_DIRECTORY | O_CLOEXEC) on the folder an
// absolute path names, or -1 with errno set. With createMissing, folders
// that do not exist are made (mode 0755, less the umask) as the walk reaches
// them, each for the owner (and group) of the folder it is made in, so that
// what the helper makes in a user's folder (a restore point's folders, say)
// is the user's to remove. Each is made inside a staging folder of the
// helper's beside its place (LUNFileWalks::Staging), where nobody else can
// reach it, given away there through its descriptor, and renamed into place
// without replacing anything; the walk goes on in the folder it holds. The
// helper gives away no folder but one it made: where something else took
// the name first, that is walked into as found and given to nobody, and a
// staging folder that is not the one made stops the walk (EAGAIN). With
// `followed`, the links the walk went through are appended to it in order,
// so that a caller can keep exactly the way its descriptor was reached by.
int open(const QByteArray &folder, bool createMissing = false, QList<Link> *followed = nullptr);

// Opens (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK) the
// folder the caller has just made with mkdirat (mode 0700) under `name` in
// holder, when what stands there is a folder of the caller's effective user
// on the holder's device, with no access for group or others and no entry
// (no link count: btrfs counts one for every folder, and a folder has no
// other name anyway); otherwise -1 with errno EAGAIN (or the open's error),
// and what stands there is left alone. A user who can write the holder can
// exchange the new folder, between the two calls, for another such folder of
// the caller's (an empty staging folder a crash left, say), and that one is
// opened as if it were the one made: nobody else can enter it either, so it
// serves as a closed place to work in, but it is not known to be the folder
// made, and the caller never gives it away.
int openNewFolder(int holder, const QByteArray &name);

} // namespace LUNSafeFolder
