#pragma once
// Mounted volumes and their devices, answered from the kernel: the mount
// table (/proc/self/mountinfo), file-system statistics (statvfs), block
// devices in sysfs (bus transport, rotational flag) and the UUID links in
// /dev/disk/by-uuid. All roots come from HardwareRoots, so tests describe a
// machine with fixture files.
//
// Stateless free functions; any thread. Nothing is reported: a fact that
// cannot be read is empty (or nullopt).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct statvfs;

namespace tw {

struct MountEntry {
    int mountId = 0;         // the kernel's number for the mount, and for the one it lies in
    int parentId = 0;
    QByteArray root;         // the folder of its file system it shows ("/": all of it), escapes decoded
    QByteArray nativeMountPoint; // where it is mounted, escapes decoded: the name's bytes, whatever they are
    QString mountPoint;      // the same as a path (exact for names in UTF-8)
    QString source;          // what it is mounted from ("/dev/sda1", "server:/export", "tmpfs")
    QString fileSystemType;  // "ext4", "nfs", "vfat" …
    quint32 major = 0;       // the st_dev the mount reports
    quint32 minor = 0;
    QStringList options;     // the mount's options, then the file system's ("rw", "relatime", "discard" …)
};

// A field of the mount table (or of libmount's records) as bytes: space,
// tab, newline and backslash are escaped as \ooo; every other byte of a
// name stands for itself.
QByteArray unescapeMountField(const QByteArray &field);
// The mount table; empty when it cannot be read.
QList<MountEntry> mountedVolumes();
// Parses a mountinfo file.
QList<MountEntry> parseMountInfo(const QByteArray &table);
QList<MountEntry> parseMountInfo(const QString &text);
// Whether the mount shows its file system from the file system's own root:
// the root folder, or on btrfs the root of the subvolume it mounts
// ("subvol="); not a bind mount of a folder.
bool showsFileSystemRoot(const MountEntry &mount);
// The mount that holds the path: the longest mount point that is the path or
// one of its parents (symbolic links in the path resolved when it exists);
// a later mount on the same point hides an earlier one.
std::optional<MountEntry> mountForPath(const QString &path);
// The mount point of the volume holding the open file (by its mount id), as
// the mount table names it; empty when it cannot be found.
QString mountPointOf(int fd);

struct FileSystemSize {
    quint64 total = 0;       // f_blocks
    quint64 free = 0;        // available to unprivileged users (f_bavail), as df's "Avail"
};
std::optional<FileSystemSize> fileSystemSize(const QString &path);
// The same from statistics already read (f_frsize, or f_bsize when 0, as the unit).
FileSystemSize fileSystemSizeFromStatistics(const struct statvfs &statistics);

// The name a user knows a volume by: its file-system label (from
// /dev/disk/by-label, escapes decoded), else the last component of its mount
// point, else the mount point itself ("/").
QString volumeDisplayName(const MountEntry &mount);
// The display name of the volume holding the path; the path itself when its
// mount cannot be found.
QString volumeDisplayNameForPath(const QString &path);
// A file name of udev's /dev/disk/by-label with its \xHH escapes decoded.
QString decodeUdevLabel(const QString &name);

// The block device a mount comes from, as an absolute path of its folder in
// sysfs (…/devices/pci0000:00/…/block/sda/sda1), or nullopt for mounts without
// a block device (network, memory and virtual file systems).
std::optional<QString> blockDevicePath(const MountEntry &mount);

// Bus of a block device in sysfs: "PCI" (NVMe and other PCI storage),
// "USB", "SATA", "Virtual Interface" (loop devices and other virtual block
// devices that sit on no real disk), "Secure Digital"; empty when unknown.
// Device-mapper devices (LVM, dm-crypt) answer the bus of the disk under them.
QString blockDeviceTransport(const QString &sysfsDevicePath);
// "Solid State" when the device (or the disk that holds the partition)
// reports queue/rotational 0, "Rotational" for 1, nullopt when it reports none.
std::optional<QString> blockDeviceMediumType(const QString &sysfsDevicePath);
// The file-system UUID of the device from /dev/disk/by-uuid, or nullopt.
std::optional<QString> blockDeviceFileSystemUUID(const QString &sysfsDevicePath);

// A native local disk file system (ext2/3/4, xfs, btrfs, f2fs, hfs, apfs).
bool isLocalDiskFileSystem(const QString &fileSystemType);

// A file system that may keep a caller waiting (a user's process or a
// server answers it: FUSE, network file systems) or mounts on a lookup
// (autofs): nothing is looked up through one where a look must not wait.
bool mayNotAnswer(const QString &fileSystemType);

} // namespace tw
