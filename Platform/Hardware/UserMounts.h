#pragma once
// What the system records about who made a mount, beyond the mount table's
// own options: libmount's table of the options it keeps out of the kernel's
// (<run>/mount/utab, where a mount through an fstab "user" line keeps
// "user=<name>"), the lines of <etc>/fstab (a "users", "owner" or "group"
// line leaves no trace in either table), resolved and matched to mounts as
// mount(8) does, udisks2's records of the mounts it
// made and for whom (<run>/udisks2/mounted-fs, and
// <var>/lib/udisks2/mounted-fs-persistent for those under /media), and the
// file behind a loop device: as the kernel names it
// (<sys>/dev/block/<major>:<minor>/loop/backing_file) and as the loop
// device itself knows it (its device and inode, LOOP_GET_STATUS64 on its
// node under <dev>). Roots come from HardwareRoots, so tests describe a
// machine with fixture files.
//
// Stateless free functions; any thread. A record that cannot be read is
// empty: these files exist only where their programs have made a mount.

#include "Platform/Hardware/Volumes.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace tw {

// One line of libmount's utab.
struct UserspaceMountOptions {
    int mountId = 0;         // ID=, 0 when the line has none
    QByteArray source;       // SRC=
    QByteArray target;       // TARGET=, where it is mounted
    QByteArray root;         // ROOT=
    QStringList options;     // OPTS=, split at commas
};

QList<UserspaceMountOptions> parseUtab(const QByteArray &table);
QList<UserspaceMountOptions> userspaceMountOptions();

// One mount udisks2 made.
struct UdisksMount {
    QByteArray mountPoint;
    std::optional<quint64> device;    // "block-device", a dev_t
    std::optional<quint32> mountedBy; // "mounted-by-uid"
};

// udisks2 keeps its record as a serialised GVariant of type a{sa{sv}} (mount
// point → details), in the machine's byte order. What does not parse is
// left out.
QList<UdisksMount> parseUdisksMountedFileSystems(const QByteArray &record);
// Both of udisks2's records.
QList<UdisksMount> udisksMounts();

// One line of fstab.
struct FstabLine {
    QByteArray source;
    QByteArray target;
    QStringList options;
    // As they are when the line is read (resolveFstabLine); none when they
    // cannot be told.
    std::optional<QByteArray> resolvedTarget; // the mount point, links followed
    std::optional<QString> device;            // the device node the source names, links followed
    std::optional<quint64> deviceNumber;      // its dev_t, when it is a block device
};

QList<FstabLine> parseFstab(const QByteArray &table);
QList<FstabLine> fstabLines();

// Resolves a line as mount(8) does when it mounts by it: the mount point
// with its links followed (as realpath does, but nothing is looked up on a
// mount of `mounts` that may not answer: mayNotAnswer), and the device its
// source names: UUID=, LABEL=, PARTUUID= or PARTLABEL= through the links
// of <dev>/disk/by-uuid, by-label, by-partuuid and by-partlabel, or a path
// under /dev, read under <dev>.
void resolveFstabLine(FstabLine &line, const QList<MountEntry> &mounts);

// Whether a resolved line names a mount, as mount(8) compares them: its
// mount point is the mount's, compared path segment by path segment
// (repeated and trailing slashes aside) or once resolved; or its device is
// the mount's source (the same node under <dev>, or a block device of the
// mount's device number), or, for a network share, the source itself.
// Otherwise it names another mount when its mount point resolved or its
// device was found; when neither, it cannot be told.
enum class FstabMatch { Names, NamesAnother, CannotTell };
FstabMatch fstabLineNames(const FstabLine &line, const MountEntry &mount);

// The file a loop device (or a partition of one) reads from, as the kernel
// names it now; none for any other device.
std::optional<QByteArray> loopBackingFile(quint32 major, quint32 minor);

// The device (a dev_t) and inode of the file a loop device (or a partition
// of one) reads from, as the loop device holds it; none when its node
// cannot be opened and asked.
struct LoopBacking {
    quint64 device = 0;
    quint64 inode = 0;
};
std::optional<LoopBacking> loopBackingIdentity(quint32 major, quint32 minor);

} // namespace tw
