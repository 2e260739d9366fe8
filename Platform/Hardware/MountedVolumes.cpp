/*
 * Narrows the mount table down to the entries a person would take for disks.
 * visibleMountedVolumes() first settles which mount wins at each mount point, then drops entries
 * by type, by place and by what stat() finds there; fileSystemVolumes() takes that result and
 * keeps one entry per device number. The functions without a table argument read the table through
 * mountedVolumes() when called. isVolumeReadOnly() stands apart and asks the kernel about a path
 * directly.
 */
#include "Platform/Hardware/MountedVolumes.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tw {

bool isPseudoFileSystem(const QString &fileSystemType)
{
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),        QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),      QStringLiteral("tmpfs"),       QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),     QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),     QStringLiteral("tracefs"),     QStringLiteral("pstore"),
        QStringLiteral("bpf"),         QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),
        QStringLiteral("configfs"),    QStringLiteral("fusectl"),     QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),    QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("selinuxfs"),
        QStringLiteral("squashfs"),    QStringLiteral("nfsd"),        QStringLiteral("rootfs"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"), QStringLiteral("fuse.lxcfs"),
        QStringLiteral("shm"),         QStringLiteral("none")};
    // The set holds lower-case names, so the case is folded before the lookup. Types are compared
    // whole: "fuse.portal" is in the set, while "fuse.sshfs" is not and passes as a volume.
    return pseudo.contains(fileSystemType.toLower());
}

bool isHiddenMountPoint(const QString &mountPoint)
{
    static const QStringList system = {QStringLiteral("/proc"), QStringLiteral("/sys"),
                                       QStringLiteral("/dev"), QStringLiteral("/run"),
                                       QStringLiteral("/boot")};
    for (const QString &folder : system) {
        // The added slash limits the match to whole path components: "/run/media/disk" is hidden
        // by "/run", "/runner" is not.
        if (mountPoint == folder || mountPoint.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    // Only the last component counts: "/mnt/.cache" is hidden, "/mnt/.cache/data" is not. The root
    // "/" gives an empty name and stays visible.
    const QString name = mountPoint.section(QLatin1Char('/'), -1);
    return name.startsWith(QLatin1Char('.'));
}

QList<MountEntry> visibleMountedVolumes(const QList<MountEntry> &table)
{
    // A later mount on the same point hides the earlier one.
    QList<MountEntry> last;
    for (const MountEntry &entry : table) {
        // Removing before appending puts a point at the place of its last mount: /a, /b, /a comes
        // out as /b, /a. This has to happen before the type filter, so that a tmpfs mounted over a
        // disk hides the disk instead of letting it show through.
        last.removeIf([&](const MountEntry &seen) { return seen.mountPoint == entry.mountPoint; });
        last.append(entry);
    }
    QList<MountEntry> result;
    for (const MountEntry &entry : last) {
        if (entry.mountPoint.isEmpty() || isPseudoFileSystem(entry.fileSystemType)
            || isHiddenMountPoint(entry.mountPoint))
            continue;
        // An overlay is the system's own disk when it is the root (containers);
        // elsewhere it is a container's layer.
        if (entry.fileSystemType == QLatin1String("overlay") && entry.mountPoint != QLatin1String("/"))
            continue;
        struct stat st {};
        // Only a successful stat() can drop an entry; a mount point that cannot be examined stays
        // listed.
        if (::stat(QFile::encodeName(entry.mountPoint).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            continue;  // a file bound over another file (containers do this for /etc/hosts)
        result.append(entry);
    }
    return result;
}

QList<MountEntry> visibleMountedVolumes()
{
    return visibleMountedVolumes(mountedVolumes());
}

QStringList mountedVolumePaths()
{
    QStringList paths;
    for (const MountEntry &entry : visibleMountedVolumes())
        paths.append(entry.mountPoint);
    return paths;
}

QList<MountEntry> fileSystemVolumes(const QList<MountEntry> &table)
{
    QList<MountEntry> result;
    for (const MountEntry &entry : visibleMountedVolumes(table)) {
        if (!showsFileSystemRoot(entry))
            continue;
        const auto same = std::find_if(result.begin(), result.end(), [&](const MountEntry &listed) {
            return listed.major == entry.major && listed.minor == entry.minor;
        });
        // A later entry replaces the listed one only when it alone shows "/", and it takes over
        // that one's place in the order. For one device, "/@home" followed by "/" keeps "/"; two
        // subvolumes keep the first.
        if (same == result.end())
            result.append(entry);
        else if (same->root != "/" && entry.root == "/")
            *same = entry;
    }
    return result;
}

QStringList fileSystemVolumePaths()
{
    QStringList paths;
    for (const MountEntry &entry : fileSystemVolumes(mountedVolumes()))
        paths.append(entry.mountPoint);
    return paths;
}

bool isVolumeReadOnly(const QString &path)
{
    struct statvfs st {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.f_flag & ST_RDONLY) != 0;
}

} // namespace tw
