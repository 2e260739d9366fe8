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
// them.
int open(const QByteArray &folder, bool createMissing = false);

} // namespace LUNSafeFolder
