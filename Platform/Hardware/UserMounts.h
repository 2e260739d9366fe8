#pragma once
// What the system records about who made a mount, beyond the mount table's
// own options: libmount's table of the options it keeps out of the kernel's
// (<run>/mount/utab, where a mount through an fstab "user" line keeps
// "user=<name>"), udisks2's record of the mounts it made and for whom
// (<run>/udisks2/mounted-fs), and the file behind a loop device
// (<sys>/dev/block/<major>:<minor>/loop/backing_file). Roots come from
// HardwareRoots, so tests describe a machine with fixture files.
//
// Stateless free functions; any thread. A record that cannot be read is
// empty: these files exist only where their programs have made a mount.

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
QList<UdisksMount> udisksMounts();

// The file a loop device (or a partition of one) reads from, as the kernel
// names it now; none for any other device.
std::optional<QByteArray> loopBackingFile(quint32 major, quint32 minor);

} // namespace tw
