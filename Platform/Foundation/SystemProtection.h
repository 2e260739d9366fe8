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
// path form to grey them out early. Thread-safe; the protected items are read
// afresh on every call, the mount table once per change (below).

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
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
// nor walk into one, so a mounted volume is never emptied. An entry is a
// mount point when the mount table names it: what is mounted at one of the
// table's mount points has the entry's device and inode (a bind mount on the
// folder's own device included). Another device than the folder's is not
// enough: on an overlay whose layers lie on other file systems, files report
// their layer's device. It is enough only when the table cannot be read, or
// when a mount of that device could not be looked at.
//
// The table is read once per change (the kernel marks /proc/self/mountinfo
// when a mount comes or goes; another mount namespace is noticed too), names
// as bytes. What is mounted at a mount point is looked at only for an entry
// of its device, once per table, without refreshing cached attributes or
// triggering an automount, and never through a user-space or network file
// system: a mount that does not answer holds up only what is done inside it.
class MountTable;

struct MountPoints {
    std::shared_ptr<const MountTable> table; // null when the table cannot be read
};
MountPoints currentMountPoints();
bool isMountPoint(const struct stat &folder, const struct stat &entry, const MountPoints &mounts);
// How what is mounted at a mount point is read (its device and inode), for
// tests that record which mount points an operation looks at. Replace it only
// while no operation runs; returns the one replaced (empty: the real read).
using MountPointStatus = std::function<std::optional<std::pair<dev_t, ino_t>>(const QByteArray &mountPoint)>;
MountPointStatus setMountPointStatus(MountPointStatus status);
QString mountPointDescription(const QString &path);

} // namespace tw::SystemProtection
