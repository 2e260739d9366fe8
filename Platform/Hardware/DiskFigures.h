#pragma once
// The figures of a volume as df shows them, and which file systems count as
// local ones. Implemented beside the mount table (Volumes.cpp). Any thread.

#include <QString>
#include <optional>

struct statvfs;

namespace tw {

// size is the volume's size (f_blocks), which every "of <size>" and
// "Capacity" gives; used and free are df's "Used" (f_blocks - f_bfree) and
// "Avail" (f_bavail). The blocks reserved for root are in neither: whole()
// (used + free) is what df's "Use%" and every disk bar are a share of, and
// reserved() what the user can never write.
struct DiskFigures {
    quint64 size = 0;
    quint64 used = 0;
    quint64 free = 0;
    quint64 whole() const { return used + free; }
    quint64 reserved() const { return size > used + free ? size - used - free : 0; }
};
std::optional<DiskFigures> diskFigures(const QString &path);
// The startup volume, whose figures the Status screen and the status-menu
// companion show: the system root ("/" but in tests).
QString startupVolumePath();
std::optional<DiskFigures> startupVolumeFigures();
// The same from statistics already read (f_frsize, or f_bsize when 0, as the unit).
DiskFigures diskFiguresFromStatistics(const struct statvfs &statistics);

// Any local file system that holds a user's files: not a network one (nfs,
// cifs, sshfs …) and not a kernel pseudo file system (proc, sysfs …). vfat,
// exFAT, NTFS, ZFS and the native ones all count.
bool isLocalFileSystem(const QString &fileSystemType);

} // namespace tw
