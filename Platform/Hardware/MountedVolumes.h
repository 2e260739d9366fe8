#pragma once
// The volumes a person would see as mounted disks, and the read-only flag of
// the volume that holds a path. Answered from the mount table (Volumes.h) and
// statvfs; the mount table's root comes from HardwareRoots, so tests describe
// a machine with a fixture mountinfo file.
//
// Stateless free functions; any thread. Nothing is reported.

#include "Platform/Hardware/Volumes.h"

#include <QList>
#include <QString>

namespace tw {

// Kernel and memory file systems that hold no user data (proc, sysfs, tmpfs,
// cgroup, devpts…), and squashfs images (snap packages).
bool isPseudoFileSystem(const QString &fileSystemType);

// True for mounts that are not volumes of their own to a person: system
// folders (/proc, /sys, /dev, /run, /boot and whatever lies below them), a
// mount point with a hidden name, and a single file mounted over another.
bool isHiddenMountPoint(const QString &mountPoint);

// The mounted volumes in mount-table order, without pseudo file systems and
// hidden mount points; an overlay only as the root (a container's system
// disk); a mount point mounted over keeps only its last mount.
QList<MountEntry> visibleMountedVolumes();
// The same as a filter, for a table read elsewhere.
QList<MountEntry> visibleMountedVolumes(const QList<MountEntry> &table);
// Their mount points.
QStringList mountedVolumePaths();

// Each file system once, by its own root: of the visible volumes, those that
// show their file system's root (showsFileSystemRoot), one per device (the
// whole file system's root before a subvolume's, else the first in table
// order). A bind mount of a folder is no volume of its own.
QList<MountEntry> fileSystemVolumes(const QList<MountEntry> &table);
// Their mount points, from the mount table.
QStringList fileSystemVolumePaths();

// True when the file system that holds the path is mounted read-only
// (statvfs ST_RDONLY). A path that cannot be examined is not read-only.
bool isVolumeReadOnly(const QString &path);

} // namespace tw
