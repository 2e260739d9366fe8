#pragma once
// The items the system protects from being removed, moved, replaced or
// changed in mode or owner, even by root:
//  - "/" itself;
//  - every home folder itself (each user's home in the user database);
//  - every folder directly in "/" that root owns (/home, /tmp, /opt …),
//    as an item: their contents are not protected by this rule;
//  - the Linux system folders and everything inside them: /bin, /boot, /dev,
//    /etc, /lib*, /proc, /run, /sbin, /snap, /sys, /usr, /var.
// Items are compared by device and inode, found under the real "/" (never
// under TIDEWELL_ROOT), so no spelling of a path, link or bind mount reaches
// a protected item by another name.
//
// The root helper refuses every operation on such items; clients call the
// path form to grey them out early. Thread-safe; reads the file system on
// every call.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tw::SystemProtection {

// Whether the entry `name` of the folder open as folderFd is protected; a
// name that does not exist is protected when the folder lies inside a system
// folder.
bool isProtected(int folderFd, const QByteArray &name);

// Whether the folder open as folderFd, or a folder above it, is a system
// folder (anything made inside it would be protected).
bool isInsideSystemFolder(int folderFd);

// The path form: the item an absolute path names (a last component that is
// a link is the link itself). A path that cannot be resolved is not
// protected here; whoever acts on it reports the failure.
bool isProtectedPath(const QString &path);

// The description a refused operation carries.
QString protectedItemDescription(const QString &path);

// Mount points. Root removals, moves and copies never act on a mount point
// nor walk into one, so a mounted volume is never emptied: an entry is a
// mount point when its device differs from its folder's, or when it is what
// the mount table shows mounted somewhere (a bind mount on the same device).
struct MountPoints {
    std::vector<std::pair<dev_t, ino_t>> identities; // what is mounted at each mount point
};
// Read from the mount table (each mount point's status, links not followed).
MountPoints currentMountPoints();
// How what is mounted at a mount point is read (its device and inode), for
// tests that record which mount points an operation looks at. Replace it only
// while no operation runs; returns the one replaced (empty: the real read).
using MountPointStatus = std::function<std::optional<std::pair<dev_t, ino_t>>(const QByteArray &mountPoint)>;
MountPointStatus setMountPointStatus(MountPointStatus status);
bool isMountPoint(const struct stat &folder, const struct stat &entry, const MountPoints &mounts);
QString mountPointDescription(const QString &path);

} // namespace tw::SystemProtection
