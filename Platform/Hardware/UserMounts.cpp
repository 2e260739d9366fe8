/*
 * Parses the records that mount programs leave behind and matches fstab lines and loop devices to
 * what is mounted now. The functions without arguments read a file under the current roots and
 * hand its bytes to a parser, which touches no file itself. Lines leave parseFstab unresolved:
 * resolveFstabLine has to fill them from the current mount table before fstabLineNames can compare
 * more than the written target and a share's text. The loop device functions both start from the
 * device's sysfs folder. Nothing is kept between calls, so an answer is as old as the table or
 * line passed in.
 */
#include "Platform/Hardware/UserMounts.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/Volumes.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace tw {
namespace {

// Reads at most 4 MiB (4 << 20 bytes); a longer file comes back cut. A file that cannot be opened
// gives the same empty array as an empty one, and the parsers turn both into an empty list.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4 << 20);
}

// GVariant's serialised form, as much of it as udisks2's record needs: the
// offsets that frame variable-size parts are little-endian, as wide as the
// container's size asks, and parts start aligned from their container's
// start.
namespace gvariant {

// The size that counts is that of the whole container, its offsets included: 255 bytes still use
// one-byte offsets, 256 need two.
qsizetype offsetWidth(qsizetype containerSize)
{
    if (containerSize <= 0xff)
        return 1;
    if (containerSize <= 0xffff)
        return 2;
    if (containerSize <= 0xffffffffLL)
        return 4;
    return 8;
}

// Goes from the highest byte down, so the bytes 34 12 at width 2 give 0x1234 on any machine. The
// caller has to make sure that at + width stays within the data.
quint64 offsetAt(QByteArrayView data, qsizetype at, qsizetype width)
{
    quint64 value = 0;
    for (qsizetype i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(data[at + i]);
    return value;
}

// Rounds up to a multiple of the alignment: 13 at alignment 8 gives (13 + 7) / 8 * 8 = 16, and 16
// stays 16.
qsizetype aligned(qsizetype at, qsizetype alignment)
{
    return (at + alignment - 1) / alignment * alignment;
}

// The elements of an array whose elements vary in size.
std::optional<QList<QByteArrayView>> variableArray(QByteArrayView data, qsizetype alignment)
{
    QList<QByteArrayView> elements;
    // An array without elements is serialised as no bytes at all, so this is a valid empty list
    // and not a parse failure.
    if (data.isEmpty())
        return elements;
    const qsizetype width = offsetWidth(data.size());
    if (data.size() < width)
        return std::nullopt;
    // The last offset is the end of the last element, which is also where the table of offsets
    // begins. In 20 bytes with one-byte offsets, a last byte of 18 means that bytes 18 and 19 hold
    // the ends of two elements.
    const quint64 framing = offsetAt(data, data.size() - width, width);
    if (framing > quint64(data.size()) || (quint64(data.size()) - framing) % quint64(width) != 0)
        return std::nullopt;
    qsizetype start = 0;
    for (qsizetype at = qsizetype(framing); at < data.size(); at += width) {
        // Just the ends are stored; a start is the previous end plus padding, and the padding
        // belongs to no element.
        start = aligned(start, alignment);
        const quint64 end = offsetAt(data, at, width);
        // An end may neither run backwards nor reach into the offset table. One bad end rejects
        // the whole array, because the start of the next element is derived from it.
        if (end < quint64(start) || end > framing)
            return std::nullopt;
        elements.append(data.sliced(start, qsizetype(end) - start));
        start = qsizetype(end);
    }
    return elements;
}

// A dictionary entry of a string and a part that varies in size.
std::optional<std::pair<QByteArray, QByteArrayView>> stringKeyed(QByteArrayView entry, qsizetype alignment)
{
    const qsizetype width = offsetWidth(entry.size());
    // Turns away an empty entry, which would have no room for the key's offset.
    if (entry.size() < width)
        return std::nullopt;
    // Just the key's end is stored, as the value runs up to that offset. The end counts the key's
    // terminating NUL, so it is at least 1 and the byte before it has to be NUL.
    const quint64 keyEnd = offsetAt(entry, entry.size() - width, width);
    const qsizetype valueEnd = entry.size() - width;
    if (keyEnd == 0 || keyEnd > quint64(valueEnd) || entry[qsizetype(keyEnd) - 1] != '\0')
        return std::nullopt;
    const qsizetype valueStart = aligned(qsizetype(keyEnd), alignment);
    if (valueStart > valueEnd)
        return std::nullopt;
    return std::pair(entry.first(qsizetype(keyEnd) - 1).toByteArray(),
                     entry.sliced(valueStart, valueEnd - valueStart));
}

// A variant's value, when it is a number of `size` bytes of type `type`.
template<typename Number>
std::optional<Number> number(QByteArrayView variant, char type)
{
    // A variant is laid out as value, NUL, type string. Searching from the end finds that NUL even
    // when the number has zero bytes of its own; for a quint32 it has to be at index 4, with 'u'
    // alone behind it.
    const qsizetype separator = variant.lastIndexOf('\0');
    if (separator != qsizetype(sizeof(Number)) || variant.sliced(separator + 1) != QByteArrayView(&type, 1))
        return std::nullopt;
    Number value;
    // Copied byte by byte because the view may start at an address that is not aligned for Number.
    // The bytes are taken in the machine's own order.
    std::memcpy(&value, variant.data(), sizeof(value));
    return value;
}

} // namespace gvariant
} // namespace

QList<UserspaceMountOptions> parseUtab(const QByteArray &table)
{
    QList<UserspaceMountOptions> entries;
    for (const QByteArray &line : table.split('\n')) {
        UserspaceMountOptions entry;
        for (const QByteArray &field : line.split(' ')) {
            const qsizetype equals = field.indexOf('=');
            // Passes over fields with no "=" and those with an empty key. Further "=" signs stay
            // in the value, so OPTS=user=name gives the option "user=name".
            if (equals <= 0)
                continue;
            const QByteArray key = field.first(equals);
            // Unescaped after the line is split at spaces, so that a space written as \040 stays
            // inside its value.
            const QByteArray value = unescapeMountField(field.sliced(equals + 1));
            if (key == "ID")
                entry.mountId = value.toInt();
            else if (key == "SRC")
                entry.source = value;
            else if (key == "TARGET")
                entry.target = value;
            else if (key == "ROOT")
                entry.root = value;
            else if (key == "OPTS")
                entry.options = QString::fromUtf8(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        // A line with neither an ID nor a target cannot be tied to a mount; this also drops empty
        // lines. An ID that is not a number reads as 0.
        if (entry.mountId > 0 || !entry.target.isEmpty())
            entries.append(entry);
    }
    return entries;
}

QList<UserspaceMountOptions> userspaceMountOptions()
{
    return parseUtab(readSmallFile(HardwareRoots::current().run + QStringLiteral("/mount/utab")));
}

// Walks two nested arrays, mounts outside and their details inside. Broken framing of the outer
// array gives no mounts, while a broken entry is skipped alone. When a mount's details do not
// parse, it is still listed with its mount point, and device and mountedBy stay empty.
QList<UdisksMount> parseUdisksMountedFileSystems(const QByteArray &record)
{
    QList<UdisksMount> mounts;
    // Alignment 8 holds at both levels: a dictionary entry takes the largest alignment of its
    // members, and a variant's is 8.
    const auto entries = gvariant::variableArray(record, 8);
    for (const QByteArrayView entry : entries.value_or(QList<QByteArrayView>())) {
        const auto mount = gvariant::stringKeyed(entry, 8);
        if (!mount)
            continue;
        UdisksMount found;
        found.mountPoint = mount->first;
        const auto details = gvariant::variableArray(mount->second, 8);
        for (const QByteArrayView detail : details.value_or(QList<QByteArrayView>())) {
            const auto keyed = gvariant::stringKeyed(detail, 8);
            if (!keyed)
                continue;
            if (keyed->first == "block-device")
                found.device = gvariant::number<quint64>(keyed->second, 't');
            else if (keyed->first == "mounted-by-uid")
                found.mountedBy = gvariant::number<quint32>(keyed->second, 'u');
        }
        mounts.append(found);
    }
    return mounts;
}

// The two lists are joined as they are, the one from <run> first; a mount point found in both
// records appears twice.
QList<UdisksMount> udisksMounts()
{
    const HardwareRoots roots = HardwareRoots::current();
    return parseUdisksMountedFileSystems(readSmallFile(roots.run + QStringLiteral("/udisks2/mounted-fs")))
        + parseUdisksMountedFileSystems(readSmallFile(roots.var + QStringLiteral("/lib/udisks2/mounted-fs-persistent")));
}

QList<FstabLine> parseFstab(const QByteArray &table)
{
    QList<FstabLine> lines;
    for (const QByteArray &line : table.split('\n')) {
        // Turns runs of tabs and spaces into single spaces, so the split yields the columns. Four
        // are required, up to the options; the third, the file system type, is counted but not
        // kept.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields.first().startsWith('#'))
            continue;
        // Escapes are undone after the split, so a \040 in a path does not shift the columns. The
        // resolved members stay empty here.
        lines.append({unescapeMountField(fields[0]), unescapeMountField(fields[1]),
                      QString::fromUtf8(fields[3]).split(QLatin1Char(','), Qt::SkipEmptyParts)});
    }
    return lines;
}

QList<FstabLine> fstabLines()
{
    return parseFstab(readSmallFile(HardwareRoots::current().etc + QStringLiteral("/fstab")));
}

namespace {

// The path's components, repeated and trailing slashes aside.
QList<QByteArray> segmentsOf(const QByteArray &path)
{
    QList<QByteArray> segments = path.split('/');
    segments.removeAll(QByteArray());
    return segments;
}

// Whether the mount at `at` holds `path`: it is the path or a parent of it.
bool holds(const QByteArray &at, const QByteArray &path)
{
    // The byte after the prefix has to be a slash: /mnt/a holds /mnt/a/b but not /mnt/ab. Equality
    // is tested first, so a path that passes startsWith is longer than the mount point and the
    // index is valid.
    return at == "/" || path == at || (path.startsWith(at) && path[at.size()] == '/');
}

// Whether a look inside the folder `path` may wait for a mount that may
// not answer: the mount holding it, or another mount on the same point.
bool mayWaitIn(const QByteArray &path, const QList<MountEntry> &mounts)
{
    // The longest mount point is the nearest one above the path. Mounts stacked on that point have
    // the same length, and one of them that may not answer is enough, whichever lies on top.
    qsizetype longest = -1;
    for (const MountEntry &mount : mounts) {
        if (holds(mount.nativeMountPoint, path))
            longest = qMax(longest, mount.nativeMountPoint.size());
    }
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry &mount) {
        return mount.nativeMountPoint.size() == longest && holds(mount.nativeMountPoint, path)
            && mayNotAnswer(mount.fileSystemType);
    });
}

// realpath(3) of an absolute path, asking nothing of a mount that may not
// answer: a mount point of the table is taken as it stands (the kernel
// names it resolved, and a link is never one), and a path looked up inside
// such a mount cannot be resolved.
std::optional<QByteArray> resolvedPath(const QByteArray &path, const QList<MountEntry> &mounts)
{
    // Turns away targets that are no path, such as the "none" of a swap line.
    if (!path.startsWith('/'))
        return std::nullopt;
    // pending holds the segments still to walk, and resolved the part already walked, in which no
    // link is left. A link's target is put back into pending, so links inside links need no
    // recursion.
    QList<QByteArray> pending = segmentsOf(path);
    QByteArray resolved; // "" is the root
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray segment = pending.takeFirst();
        if (segment == ".")
            continue;
        if (segment == "..") {
            // Cutting the text is right because resolved holds no links: /a/b becomes /a, and /a
            // becomes the root. At the root lastIndexOf gives -1, which is raised to 0 so that the
            // path stays there.
            resolved.truncate(qMax<qsizetype>(resolved.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray candidate = resolved + '/' + segment;
        // Has to come before any system call: the mount point of a share that hangs is accepted by
        // its name, without asking the share.
        if (std::any_of(mounts.begin(), mounts.end(),
                        [&](const MountEntry &mount) { return mount.nativeMountPoint == candidate; })) {
            resolved = candidate;
            continue;
        }
        // Looking up a name asks the file system that holds its parent folder, hence the test on
        // resolved and not on candidate.
        if (mayWaitIn(resolved.isEmpty() ? QByteArray("/") : resolved, mounts))
            return std::nullopt;
        struct statx info {};
        // Looks at the name itself, neither following a link nor setting off an automount, and is
        // content with cached attributes. A segment that does not exist leaves the whole path
        // unresolved.
        if (::statx(AT_FDCWD, candidate.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                    STATX_TYPE, &info) != 0)
            return std::nullopt;
        if (!S_ISLNK(info.stx_mode)) {
            resolved = candidate;
            continue;
        }
        // As the kernel does: at most 40 links on the way.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(candidate.constData(), target, sizeof target);
        // readlink adds no NUL and cuts without an error, so a result that fills the buffer may be
        // incomplete and is refused. The count of links also ends loops.
        if (++links > 40 || length <= 0 || size_t(length) >= sizeof target)
            return std::nullopt;
        const QByteArray followed(target, length);
        // An absolute target starts again from the root, a relative one from the link's folder.
        // For /a/l/x with l pointing to ../b, resolved is still /a and pending becomes "..", "b",
        // "x", which gives /b/x.
        if (followed.startsWith('/'))
            resolved.clear();
        pending = segmentsOf(followed) + pending;
    }
    return resolved.isEmpty() ? QByteArray("/") : resolved;
}

// Empty when nothing exists at the path; callers read that as no node.
QString canonicalNode(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The node a /dev path names, under <dev>.
QString nodeUnderDev(const QString &path)
{
    if (!path.startsWith(QLatin1String("/dev/")))
        return {};
    // Drops "/dev" but keeps the slash after it, so /dev/sda1 becomes <dev>/sda1.
    return canonicalNode(HardwareRoots::current().dev + path.mid(4));
}

// The node an fstab source names: a tag through udev's links (their names
// escaped as udev escapes them), or a path under /dev.
QString nodeNamedBy(const QByteArray &source)
{
    static const struct {
        QByteArrayView tag;
        const char *folder;
    } kTags[] = {{"UUID=", "by-uuid"}, {"LABEL=", "by-label"}, {"PARTUUID=", "by-partuuid"},
                 {"PARTLABEL=", "by-partlabel"}};
    for (const auto &kind : kTags) {
        if (!source.startsWith(kind.tag))
            continue;
        QByteArray value = source.sliced(kind.tag.size());
        // Drops one matching pair of quotes, so LABEL="Data" looks for the label Data.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        const QDir links(HardwareRoots::current().dev + QStringLiteral("/disk/") + QLatin1String(kind.folder));
        for (const QFileInfo &link : links.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // The link's name is decoded instead of the value being escaped: the link My\x20Disk
            // is found for the label "My Disk".
            if (decodeUdevLabel(link.fileName()) == QString::fromUtf8(value))
                return canonicalNode(link.filePath());
        }
        return {};
    }
    return nodeUnderDev(QFile::decodeName(source));
}

// A network share ("server:/export", "//server/share"): named by its text.
bool isShare(const QByteArray &source)
{
    return !source.startsWith('/') && source.contains('/');
}

} // namespace

void resolveFstabLine(FstabLine &line, const QList<MountEntry> &mounts)
{
    line.resolvedTarget = resolvedPath(line.target, mounts);
    // Cleared before the source is looked up, so that a line resolved a second time does not keep
    // a device that has gone since.
    line.device.reset();
    line.deviceNumber.reset();
    const QString node = nodeNamedBy(line.source);
    if (node.isEmpty())
        return;
    line.device = node;
    struct stat info {};
    // The number stays empty for a node that is no block device; the line can then match a mount's
    // device by node path alone.
    if (::stat(QFile::encodeName(node).constData(), &info) == 0 && S_ISBLK(info.st_mode))
        line.deviceNumber = quint64(info.st_rdev);
}

FstabMatch fstabLineNames(const FstabLine &line, const MountEntry &mount)
{
    // Compares the target as written, which works even when it could not be resolved: /mnt/usb/
    // and /mnt/usb have the same segments. The test for a leading slash keeps a target "mnt" from
    // matching /mnt.
    const bool samePoint = line.target.startsWith('/') && segmentsOf(line.target) == segmentsOf(mount.nativeMountPoint);
    if (samePoint || line.resolvedTarget == mount.nativeMountPoint)
        return FstabMatch::Names;
    if (line.device) {
        // The mount's source goes through the same lookup as the line's, so two link names of one
        // node compare equal. The device number covers a source whose text leads to no node.
        const QString source = nodeUnderDev(mount.source);
        if ((!source.isEmpty() && source == *line.device)
            || (line.deviceNumber && *line.deviceNumber == quint64(makedev(mount.major, mount.minor))))
            return FstabMatch::Names;
    } else if (isShare(line.source) && QString::fromUtf8(line.source) == mount.source) {
        return FstabMatch::Names;
    }
    // The condition is the whole of "resolvedTarget or device", since ?: binds more loosely than
    // ||.
    return line.resolvedTarget || line.device ? FstabMatch::NamesAnother : FstabMatch::CannotTell;
}

namespace {

// The sysfs folder of the loop device behind a device: itself, or the disk
// a partition lies on.
QString loopFolder(quint32 major, quint32 minor)
{
    const QString device = HardwareRoots::current().sys + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    // A partition's folder lies inside its disk's, so ".." leads from loop0p1 to loop0. The path
    // must reach the kernel uncleaned: shortened as text, it would become <sys>/dev/block.
    for (const QString &folder : {device, device + QStringLiteral("/..")}) {
        // As the kernel resolves it: ".." after a link is the link's target's.
        if (::access(QFile::encodeName(folder + QStringLiteral("/loop/backing_file")).constData(), F_OK) == 0)
            return folder;
    }
    return {};
}

} // namespace

std::optional<QByteArray> loopBackingFile(quint32 major, quint32 minor)
{
    const QString folder = loopFolder(major, minor);
    if (folder.isEmpty())
        return std::nullopt;
    QFile file(folder + QStringLiteral("/loop/backing_file"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray path = file.read(8192);
    // The kernel ends the attribute with one newline that is not part of the path. Just that one
    // is removed, so a file name that itself ends in a newline keeps its own.
    if (path.endsWith('\n'))
        path.chop(1);
    return path;
}

std::optional<LoopBacking> loopBackingIdentity(quint32 major, quint32 minor)
{
    const QString folder = loopFolder(major, minor);
    if (folder.isEmpty())
        return std::nullopt;
    // The loop device's own number and its node's name.
    const QStringList number = readTrimmedTextFile(folder + QStringLiteral("/dev")).split(QLatin1Char(':'));
    QString name;
    for (const QString &line : readTrimmedTextFile(folder + QStringLiteral("/uevent")).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DEVNAME=")))
            name = line.mid(8);
    }
    // value() gives an empty string for a part that is missing, so the conversion fails instead of
    // reading past the list. The number is built before these flags are tested but used after.
    bool majorRead = false, minorRead = false;
    const dev_t loop = makedev(number.value(0).toUInt(&majorRead), number.value(1).toUInt(&minorRead));
    // DEVNAME is relative to <dev>; a name containing ".." could lead out of that folder.
    if (number.size() != 2 || !majorRead || !minorRead || name.isEmpty() || name.contains(QLatin1String("..")))
        return std::nullopt;
    // A link as the last part of the name is refused, and opening does not wait, as it otherwise
    // would on a FIFO.
    const int fd = ::open(QFile::encodeName(HardwareRoots::current().dev + QLatin1Char('/') + name).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat node {};
    loop_info64 status {};
    // The opened node has to be a block device with the number sysfs gave before the loop request
    // is sent, so a different device under that name is not asked. The descriptor is closed before
    // the outcome is looked at.
    const bool asked = ::fstat(fd, &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == loop
        && ::ioctl(fd, LOOP_GET_STATUS64, &status) == 0;
    ::close(fd);
    if (!asked)
        return std::nullopt;
    return LoopBacking{status.lo_device, status.lo_inode};
}

} // namespace tw
