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

namespace LUNSafeFolder {

// A descriptor (O_RDONLY | O_DIRECTORY | O_CLOEXEC) on the folder an
// absolute path names, or -1 with errno set. With createMissing, folders
// that do not exist are made (mode 0755, less the umask) as the walk reaches
// them, and each one made is given to the owner (and group) of the folder it
// was made in, through its descriptor, once it provably is the folder made
// (openNewFolder): what the helper makes in a user's folder (a restore
// point's folders, say) is the user's to remove. Where something else took
// its name meanwhile, that is walked into as found and given to nobody.
int open(const QByteArray &folder, bool createMissing = false);

// Opens (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK) the
// folder the caller has just made with mkdirat under `name` in holder, when
// what stands there provably is that folder: a folder of the caller's
// effective user on the holder's device, with no entry, and (with closed) no
// access for group or others (no link count: btrfs counts one for every
// folder, and a folder has no other name anyway). A user who can write the
// holder can exchange the new folder for another between the two calls; such
// a folder is never used: -1 with errno EAGAIN (or the open's error), and it
// is left alone.
int openNewFolder(int holder, const QByteArray &name, bool closed);

} // namespace LUNSafeFolder
