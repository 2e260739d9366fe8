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
// nor walk into one, so a mounted volume is never emptied, and a volume
// mounted while a walk runs is never entered. An entry is a mount point when
//  - the mount table names it: what is mounted at one of the table's mount
//    points has the entry's device and inode (a bind mount on the folder's own
//    device included), or, before anything of the entry is looked at, its
//    folder and name are where one of the table's mounts lies;
//  - it is a folder on another device than the folder holding it, unless the
//    table shows that the difference is the file system's own: both lie on
//    one mount (the kernel's mount id), of a file system whose subvolumes
//    report devices of their own (btrfs, bcachefs). An overlay's folders
//    report the overlay's device;
//  - it is anything else on another device, and the table cannot be read or
//    a mount of that device could not be looked at. An overlay's files report
//    their layer's device, so another device alone is not enough for them.
//
// The table is read once per change (the kernel marks /proc/self/mountinfo
// when a mount comes or goes; another mount namespace is noticed too), names
// as bytes; a walk asks for it again before each entry, so what is mounted
// meanwhile is in it. What is mounted at a mount point is looked at only for
// an entry of its device, once per table, without refreshing cached
// attributes or triggering an automount, and never through a user-space or
// network file system: a mount that does not answer holds up only what is
// done inside it.
class MountTable;

struct MountPoints {
    std::shared_ptr<const MountTable> table; // null when the table cannot be read
};
MountPoints currentMountPoints();
// The same for a thread that read `since` a moment ago (a walk, before each
// entry): while the kernel has marked no change, `since` itself, at the cost
// of one poll; read afresh when `since` holds no table.
MountPoints currentMountPoints(const MountPoints &since);
// By the two statuses alone; the mount ids (statx STATX_MNT_ID of the folder
// and of the entry), where known, let the table explain a folder's other
// device.
bool isMountPoint(const struct stat &folder, const struct stat &entry, const MountPoints &mounts,
                  std::optional<quint64> folderMount = std::nullopt, std::optional<quint64> entryMount = std::nullopt);
// The same for the entry `name` of the folder open as folderFd, whose
// statuses the caller has just read: the mount ids are asked of the kernel
// where the rule needs them (nothing is asked of the file system).
bool isMountPoint(int folderFd, const QByteArray &name, const struct stat &folder, const struct stat &entry,
                  const MountPoints &mounts);
// Before anything of the entry is looked at: whether one of the table's
// mounts lies on the entry `name` of the folder open as folderFd, by where
// the kernel says that folder is (its /proc/self/fd link) and, where the
// kernel gives mount ids, on the folder's own mount. Nothing is asked of any
// file system, so a mount that does not answer is known without a look at it.
bool namesMountPoint(int folderFd, const QByteArray &name, const MountPoints &mounts);
// Whether any mount of the table, read afresh (never the one kept since the
// kernel last marked a change: a rename moves mounts without a mark), lies inside the folder held
// by fd (any descriptor, O_PATH included), by where the kernel says the
// folder is now: true as well when that cannot be told. For a folder just
// renamed, since a rename carries every volume mounted inside with it.
bool holdsMountPoint(int fd);
// How what is mounted at a mount point is read (its device and inode), for
// tests that record which mount points an operation looks at. Replace it only
// while no operation runs; returns the one replaced (empty: the real read).
using MountPointStatus = std::function<std::optional<std::pair<dev_t, ino_t>>(const QByteArray &mountPoint)>;
MountPointStatus setMountPointStatus(MountPointStatus status);
QString mountPointDescription(const QString &path);

} // namespace tw::SystemProtection
