/*
 * Answers which mount holds a path, how full a file system is, what to call a volume and what
 * hardware lies beneath it. A path becomes a MountEntry through mountForPath, which reads the
 * mount table afresh. From the entry, volumeDisplayName finds a name and blockDevicePath a sysfs
 * folder with its links resolved, which the transport, medium and UUID functions take as their
 * argument. Sizes come from statvfs on the path itself and need no entry. The file system type
 * tests are plain lookups in constant lists.
 */
#include "Platform/Hardware/Volumes.h"
#include "Platform/Hardware/DiskFigures.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tw {

// A backslash and three octal digits become one byte: \040 is 4 * 8 = 32, a space. What is not
// octal or goes beyond a byte, such as \777 = 511, stays as written.
QByteArray unescapeMountField(const QByteArray &field)
{
    if (!field.contains('\\'))
        return field;
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // i + 3 is the index of the last digit, so a sequence cut off by the end of the field is
        // copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 0x100) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

namespace {

// Compares whole segments: /home holds /home/a but not /homework. Equality is tested first, so the
// character after the prefix exists when it is read. Both paths are expected in clean form.
bool isUnder(const QString &path, const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint
        || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

// Empty when the path does not exist, which callers take as the sign to try another way or give
// up.
QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QString() : resolved;
}

// The sysfs folder of a whole disk or partition; for a partition its disk.
QString diskOf(const QString &devicePath)
{
    // sysfs puts a file named "partition" in a partition's folder alone, and that folder lies
    // inside the disk's: .../sda/sda1 gives .../sda. The path has to be resolved already, since
    // the parent is taken from its text.
    if (QFileInfo::exists(devicePath + QStringLiteral("/partition")))
        return QFileInfo(devicePath).absolutePath();
    return devicePath;
}

QString transportOf(const QString &devicePath, int depth)
{
    const QString sys = canonical(HardwareRoots::current().sys);
    QString relative = devicePath;
    // Removes the root, so that a folder on the way to it whose name starts with "usb" or "ata" is
    // not taken for a bus.
    if (!sys.isEmpty() && relative.startsWith(sys))
        relative = relative.mid(sys.size());
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    if (relative.startsWith(QLatin1String("/devices/virtual/"))) {
        // A mapped device reports the bus of the disk it is built on.
        const QDir slaves(diskOf(devicePath) + QStringLiteral("/slaves"));
        const QStringList under = slaves.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
        // Follows the first listed disk alone, so a volume built on several reports the bus of
        // one. The depth limit ends the walk after eight steps down.
        if (!under.isEmpty() && depth < 8) {
            const QString next = canonical(slaves.filePath(under.first()));
            if (!next.isEmpty())
                return transportOf(next, depth + 1);
        }
        return QStringLiteral("Virtual Interface");
    }
    // The order of these searches matters. A USB or SATA disk usually hangs off a PCI controller,
    // so its path has a "pci" segment too: USB is looked for in the whole path first, and plain
    // PCI last.
    for (const QString &part : parts)
        if (part.startsWith(QLatin1String("usb")))
            return QStringLiteral("USB");
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1String("ata")))
            return QStringLiteral("SATA");
        if (part.startsWith(QLatin1String("nvme")))
            return QStringLiteral("PCI");
        if (part.startsWith(QLatin1String("mmc")))
            return QStringLiteral("Secure Digital");
    }
    for (const QString &part : parts)
        if (part.startsWith(QLatin1String("pci")))
            return QStringLiteral("PCI");
    return {};
}

} // namespace

QList<MountEntry> parseMountInfo(const QByteArray &table)
{
    QList<MountEntry> result;
    for (const QByteArray &line : table.split('\n')) {
        // id parent major:minor root mountpoint options [optional…] - type source superoptions
        QList<QByteArray> fields = line.split(' ');
        fields.removeAll(QByteArray());
        // The number of optional fields varies, so type and source are found from the lone dash.
        // Six fixed fields come before it, which makes 6 its lowest index, and the source at dash
        // + 2 has to exist.
        const qsizetype dash = fields.indexOf(QByteArrayLiteral("-"));
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        MountEntry entry;
        entry.mountId = fields.at(0).toInt();
        entry.parentId = fields.at(1).toInt();
        const QList<QByteArray> device = fields.at(2).split(':');
        if (device.size() == 2) {
            entry.major = device.at(0).toUInt();
            entry.minor = device.at(1).toUInt();
        }
        entry.root = unescapeMountField(fields.at(3));
        // The bytes are kept beside the decoded text because decoding a name that is not valid in
        // the locale's encoding may lose bytes.
        entry.nativeMountPoint = unescapeMountField(fields.at(4));
        entry.mountPoint = QFile::decodeName(entry.nativeMountPoint);
        entry.fileSystemType = QString::fromUtf8(fields.at(dash + 1));
        entry.source = QString::fromUtf8(unescapeMountField(fields.at(dash + 2)));
        entry.options = QString::fromUtf8(fields.at(5)).split(QLatin1Char(','));
        // The file system's own options follow those of the mount in one list, so "rw" or "ro" can
        // occur twice.
        if (dash + 3 < fields.size())
            entry.options += QString::fromUtf8(fields.at(dash + 3)).split(QLatin1Char(','));
        result.append(entry);
    }
    return result;
}

QList<MountEntry> parseMountInfo(const QString &text)
{
    return parseMountInfo(text.toUtf8());
}

QList<MountEntry> mountedVolumes()
{
    // "self" gives the mounts as this process's mount namespace sees them.
    QFile file(HardwareRoots::current().proc + QStringLiteral("/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
}

// Finds the mount by its ID and not by a path, so the answer holds where several mounts share one
// point. It is empty when the mount has left the table by the time it is read.
QString mountPointOf(int fd)
{
    struct statx status {};
    // The empty name with AT_EMPTY_PATH asks about the descriptor itself. A kernel that does not
    // report mount IDs leaves the bit out of the mask, and the ID field then means nothing.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0
        || !(status.stx_mask & STATX_MNT_ID))
        return {};
    for (const MountEntry &mount : mountedVolumes()) {
        if (quint64(mount.mountId) == status.stx_mnt_id)
            return mount.mountPoint;
    }
    return {};
}

bool showsFileSystemRoot(const MountEntry &mount)
{
    if (mount.root == "/")
        return true;
    for (const QString &option : mount.options) {
        // A btrfs subvolume mounted whole has its own path as root: root /@home with subvol=/@home
        // counts. A bind mount of /@home/docs keeps subvol=/@home and does not. The option is
        // unescaped here because parseMountInfo leaves the options as they are, while it unescapes
        // the root.
        if (option.startsWith(QLatin1String("subvol=")))
            return unescapeMountField(option.mid(7).toUtf8()) == mount.root;
    }
    return false;
}

std::optional<MountEntry> mountForPath(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    QString target = canonical(path);
    // A path that does not exist has no canonical form; its cleaned absolute text is used instead,
    // and links in it are not followed.
    if (target.isEmpty())
        target = QDir::cleanPath(QDir(path).absolutePath());
    std::optional<MountEntry> best;
    for (const MountEntry &entry : mountedVolumes()) {
        if (!isUnder(target, entry.mountPoint))
            continue;
        // The longest mount point wins. On equal length the later line does, as a mount laid over
        // another at the same point follows it in the table.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = entry;
    }
    return best;
}

FileSystemSize fileSystemSizeFromStatistics(const struct statvfs &st)
{
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. The counts are
    // widened to 64 bits before multiplying, so large volumes do not overflow where the fields are
    // narrower.
    const quint64 unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    return FileSystemSize{quint64(st.f_blocks) * unit, quint64(st.f_bavail) * unit};
}

// Used space is derived from f_bfree and available space from f_bavail, which leaves out blocks
// reserved for root. With 1000 blocks, 200 free and 150 available, 800 are used, 150 available and
// 50 in neither figure, so the two need not add up to the total.
DiskFigures diskFiguresFromStatistics(const struct statvfs &st)
{
    const quint64 unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    const quint64 blocks = quint64(st.f_blocks);
    // Capped at the total, so that a file system claiming more free blocks than it has shows
    // nothing used instead of a wrapped, huge number.
    const quint64 freeBlocks = std::min(quint64(st.f_bfree), blocks);
    return DiskFigures{blocks * unit, (blocks - freeBlocks) * unit, quint64(st.f_bavail) * unit};
}

std::optional<DiskFigures> diskFigures(const QString &path)
{
    struct statvfs st {};
    // Asks the file system itself, so the call can block on a kind for which mayNotAnswer is true.
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return diskFiguresFromStatistics(st);
}

QString startupVolumePath()
{
    const QString root = systemRoot();
    return root.isEmpty() ? QStringLiteral("/") : root;
}

std::optional<DiskFigures> startupVolumeFigures()
{
    return diskFigures(startupVolumePath());
}

std::optional<FileSystemSize> fileSystemSize(const QString &path)
{
    struct statvfs st {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return fileSystemSizeFromStatistics(st);
}

namespace {

std::optional<QString> labelOf(const MountEntry &mount)
{
    // Sources that are no device path, such as a share or "tmpfs", have no label link to look for.
    if (!mount.source.startsWith(QLatin1String("/dev/")))
        return std::nullopt;
    const QString dev = HardwareRoots::current().dev;
    // The device node as the fixture or the machine has it, links resolved.
    QString node = QFileInfo(dev + mount.source.mid(4)).canonicalFilePath();
    // Without a node the plain path still serves, because the search below can also match by file
    // name.
    if (node.isEmpty())
        node = dev + mount.source.mid(4);
    const QDir links(dev + QStringLiteral("/disk/by-label"));
    for (const QFileInfo &link : links.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        // Either both sides resolve to the same node, or the last parts of their names agree. The
        // second way lets a link to ../../sda1 match /dev/sda1 even where no such node exists.
        const QString target = link.canonicalFilePath();
        if ((!target.isEmpty() && target == node)
            || QFileInfo(link.symLinkTarget()).fileName() == QFileInfo(node).fileName())
            return decodeUdevLabel(link.fileName());
    }
    return std::nullopt;
}

} // namespace

// Tries the label, then the last segment of the mount point. The root has no last segment and is
// shown as the mount point itself; an empty mount point is shown as "/".
QString volumeDisplayName(const MountEntry &mount)
{
    if (const std::optional<QString> label = labelOf(mount); label && !label->isEmpty())
        return *label;
    const QString name = QFileInfo(mount.mountPoint).fileName();
    if (!name.isEmpty())
        return name;
    return mount.mountPoint.isEmpty() ? QStringLiteral("/") : mount.mountPoint;
}

// udev writes unsafe bytes of a label as \xHH.
QString decodeUdevLabel(const QString &name)
{
    const QByteArray in = QFile::encodeName(name);
    // Bytes are gathered first and read as UTF-8 at the end, since one character can span several
    // escapes: \xc3\xa9 is a single é. An escape without two hex digits is copied as it stands.
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int value = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

QString volumeDisplayNameForPath(const QString &path)
{
    if (const std::optional<MountEntry> mount = mountForPath(path))
        return volumeDisplayName(*mount);
    return path;
}

std::optional<QString> blockDevicePath(const MountEntry &mount)
{
    const HardwareRoots roots = HardwareRoots::current();
    // Major 0 marks a number with no device behind it, so the lookup by number is skipped and the
    // source decides.
    if (mount.major != 0) {
        const QString byNumber = canonical(roots.sys + QStringLiteral("/dev/block/%1:%2")
                                               .arg(mount.major)
                                               .arg(mount.minor));
        if (!byNumber.isEmpty())
            return byNumber;
    }
    // File systems such as btrfs report an anonymous device number; the
    // source names the device instead.
    if (!mount.source.startsWith(QLatin1String("/dev/")))
        return std::nullopt;
    // Links have to be followed before the name is taken: /dev/mapper/home may lead to dm-0, and
    // sysfs lists the device under that second name.
    const QString node = canonical(roots.dev + mount.source.mid(4));
    const QString name = QFileInfo(node.isEmpty() ? mount.source : node).fileName();
    if (name.isEmpty())
        return std::nullopt;
    // This folder lists disks and partitions side by side, so a partition is found without knowing
    // its disk.
    const QString byName = canonical(roots.sys + QStringLiteral("/class/block/") + name);
    if (byName.isEmpty())
        return std::nullopt;
    return byName;
}

QString blockDeviceTransport(const QString &sysfsDevicePath)
{
    if (sysfsDevicePath.isEmpty())
        return {};
    return transportOf(sysfsDevicePath, 0);
}

std::optional<QString> blockDeviceMediumType(const QString &sysfsDevicePath)
{
    if (sysfsDevicePath.isEmpty())
        return std::nullopt;
    // The queue folder belongs to the whole disk, so a partition is asked through diskOf. A flag
    // that is missing or reads as neither 0 nor 1 gives none.
    const QString flag =
        readTrimmedTextFile(diskOf(sysfsDevicePath) + QStringLiteral("/queue/rotational"));
    if (flag == QLatin1String("0"))
        return QStringLiteral("Solid State");
    if (flag == QLatin1String("1"))
        return QStringLiteral("Rotational");
    return std::nullopt;
}

std::optional<QString> blockDeviceFileSystemUUID(const QString &sysfsDevicePath)
{
    const QString name = QFileInfo(sysfsDevicePath).fileName();
    if (name.isEmpty())
        return std::nullopt;
    const QDir links(HardwareRoots::current().dev + QStringLiteral("/disk/by-uuid"));
    for (const QFileInfo &link : links.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // The last part of the sysfs folder, such as sda1, is also the node's name, so comparing
        // it with the link's target is enough. The link's own name is the UUID.
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == name)
            return link.fileName();
    }
    return std::nullopt;
}

bool isLocalDiskFileSystem(const QString &fileSystemType)
{
    static const QStringList native = {
        QStringLiteral("ext2"), QStringLiteral("ext3"), QStringLiteral("ext4"),
        QStringLiteral("xfs"),  QStringLiteral("btrfs"), QStringLiteral("f2fs"),
        QStringLiteral("hfs"),  QStringLiteral("hfsplus"), QStringLiteral("apfs")};
    return native.contains(fileSystemType.toLower());
}

// Works by exclusion, unlike isLocalDiskFileSystem: a type missing from the list counts as local,
// tmpfs among them, and just an empty type does not. A new network file system therefore has to be
// added here, and to mayNotAnswer if it can hang.
bool isLocalFileSystem(const QString &fileSystemType)
{
    static const QSet<QString> excluded = {
        // Network and cluster file systems.
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"), QStringLiteral("9p"),
        QStringLiteral("ceph"), QStringLiteral("glusterfs"), QStringLiteral("lustre"), QStringLiteral("davfs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs"), QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.cephfs"), QStringLiteral("afpfs"), QStringLiteral("fuse.afpfs"),
        // Kernel pseudo file systems.
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devtmpfs"), QStringLiteral("devpts"),
        QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("securityfs"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"), QStringLiteral("pstore"), QStringLiteral("bpf"), QStringLiteral("configfs"),
        QStringLiteral("fusectl"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"), QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs")};
    const QString type = fileSystemType.toLower();
    return !type.isEmpty() && !excluded.contains(type);
}

bool mayNotAnswer(const QString &fileSystemType)
{
    static const QStringList kinds = {
        QStringLiteral("autofs"), QStringLiteral("nfs"),  QStringLiteral("nfs4"),  QStringLiteral("cifs"),
        QStringLiteral("smb3"),   QStringLiteral("smbfs"), QStringLiteral("9p"),   QStringLiteral("ceph"),
        QStringLiteral("afs"),    QStringLiteral("coda"), QStringLiteral("ncpfs"), QStringLiteral("glusterfs"),
        QStringLiteral("lustre"), QStringLiteral("davfs")};
    // The prefix takes in every FUSE type, fuseblk and local ones included, since their answers
    // depend on a user process that may be stuck. The case of the type matters here, unlike in the
    // two tests above.
    return fileSystemType.startsWith(QLatin1String("fuse")) || kinds.contains(fileSystemType);
}

} // namespace tw
