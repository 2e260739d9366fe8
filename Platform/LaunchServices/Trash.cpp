/*
 * Finds the current user's trash folders by probing fixed places under the data and home folders
 * and on volumes, and pairs a trashed entry with its info file. A candidate has to pass
 * isRealFolder() to be listed; one that fails adds nothing and is no error. The info functions
 * work backwards from an entry's path: the folder lists are built afresh, the entry's folder is
 * matched against them, and only a match yields an info path to unlink.
 */
#include "Platform/LaunchServices/Trash.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

const QString kInfoSuffix = QStringLiteral(".trashinfo");

QString withoutTrailingSlash(QString path)
{
    // Stops at one character so that the root survives: "/a//" becomes "/a" and "///" becomes "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A folder itself (not a link to one), owned by `user` when asked.
bool isRealFolder(const QString &path, bool mustBeOwned)
{
    struct stat status {};
    // lstat() follows a link whose path ends in a slash, so the slash is cut first; otherwise
    // "link/" would pass as the folder it points to. A failed lstat() counts as no folder.
    return ::lstat(QFile::encodeName(withoutTrailingSlash(path)).constData(), &status) == 0
        && S_ISDIR(status.st_mode) && (!mustBeOwned || status.st_uid == ::getuid());
}

QString dataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (configured.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(configured);
    return homeDirectory() + QStringLiteral("/.local/share");
}

// A freedesktop trash at `top` ("<top>/files" and "<top>/info").
void appendFreedesktopTrash(const QString &top, QList<TrashFolder> &into)
{
    const QString files = top + QStringLiteral("/files");
    const QString info = top + QStringLiteral("/info");
    // Only the top folder and files/ decide whether the trash counts. A missing, linked or foreign
    // info/ leaves the info path empty, and trashInfoPathForEntry() then finds no info file for
    // its entries.
    if (isRealFolder(top, true) && isRealFolder(files, true))
        into.append({files, isRealFolder(info, true) ? info : QString()});
}

// The two per-volume forms at the top folder of a volume.
void appendVolumeTrashes(const QString &top, QList<TrashFolder> &into)
{
    const QString uid = QString::number(::getuid());
    appendFreedesktopTrash(top + QStringLiteral("/.Trash-") + uid, into);
    const QString trashes = top + QStringLiteral("/.Trashes");
    const QString own = trashes + QLatin1Char('/') + uid;
    // .Trashes holds a folder per uid, so it may belong to anyone, but it must not be a link; the
    // uid folder inside must be the user's own.
    if (isRealFolder(trashes, false) && isRealFolder(own, true))
        into.append({own, QString()});
}

// Volumes worth looking at on the real machine: where a user's files live
// (local disks and removable media), never pseudo or network file systems,
// whose folders can hang or mean nothing.
bool isTrashBearingFileSystem(const QString &type)
{
    static const QSet<QString> removable = {
        QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("exfat"), QStringLiteral("ntfs"),
        QStringLiteral("ntfs3"), QStringLiteral("fuseblk"), QStringLiteral("udf"), QStringLiteral("iso9660")};
    return isLocalDiskFileSystem(type) || removable.contains(type.toLower());
}

// Each entry without an info file is logged once per process.
void noteMissingInfo(const QString &entryPath)
{
    static QMutex mutex;
    static QSet<QString> noted;
    // The lock covers both lookup and insertion, so two threads with the same path log it once.
    QMutexLocker lock(&mutex);
    if (noted.contains(entryPath))
        return;
    noted.insert(entryPath);
    spdlog::info("Trash: '{}' has no info file", QFile::encodeName(entryPath).constData());
}

} // namespace

QList<TrashFolder> userTrashFolders()
{
    QList<TrashFolder> folders;
    appendFreedesktopTrash(dataHome() + QStringLiteral("/Trash"), folders);
    const QString macTrash = homeDirectory() + QStringLiteral("/.Trash");
    if (isRealFolder(macTrash, true))
        folders.append({macTrash, QString()});
    return folders;
}

QList<TrashFolder> volumeTrashFolders()
{
    QList<TrashFolder> folders;
    QSet<QString> seen;
    const QDir volumes(rootPath(QStringLiteral("/Volumes")));
    const QStringList names = volumes.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString top = volumes.filePath(name);
        // Canonical paths let the mount loop below recognise a volume already visited: where
        // Volumes/USB links to /media/USB, the mount point /media/USB gives the same path and is
        // skipped.
        seen.insert(QFileInfo(top).canonicalFilePath());
        appendVolumeTrashes(top, folders);
    }
    // The mount table describes the machine, not a system root we were
    // pointed at: it is read only on the real one.
    if (!systemRoot().isEmpty())
        return folders;
    for (const MountEntry &mount : mountedVolumes()) {
        if (mount.mountPoint == QLatin1String("/") || !isTrashBearingFileSystem(mount.fileSystemType))
            continue;
        // Empty when the mount point cannot be resolved; such a mount is passed over.
        const QString real = QFileInfo(mount.mountPoint).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen.insert(real);
        appendVolumeTrashes(mount.mountPoint, folders);
    }
    return folders;
}

QList<TrashFolder> allTrashFolders()
{
    return userTrashFolders() + volumeTrashFolders();
}

QString trashInfoPathForEntry(const QString &entryPath)
{
    // QFileInfo gives an empty file name for a path ending in a slash, so "files/a/" is first cut
    // to "files/a".
    const QFileInfo entry(withoutTrailingSlash(entryPath));
    const QString folder = entry.absolutePath();
    const QString name = entry.fileName();
    // Tested before the loop, which probes the file system and may read the mount table.
    if (name.isEmpty() || QFileInfo(folder).fileName() != QLatin1String("files"))
        return {};
    for (const TrashFolder &trash : allTrashFolders()) {
        // An entry "<top>/files/a.txt" gives "<top>/info/a.txt.trashinfo": the suffix follows the
        // full name, extension included.
        if (!trash.info.isEmpty() && QDir::cleanPath(trash.files) == QDir::cleanPath(folder))
            return trash.info + QLatin1Char('/') + name + kInfoSuffix;
    }
    return {};
}

bool removeTrashInfoForEntry(const QString &entryPath)
{
    const QString info = trashInfoPathForEntry(entryPath);
    if (info.isEmpty())
        return true;
    struct stat status {};
    const QByteArray native = QFile::encodeName(info);
    // lstat() and unlink() both act on the name itself, so an info file that is a link is removed
    // without touching its target.
    if (::lstat(native.constData(), &status) != 0) {
        // Copied at once, because the logging calls may change errno.
        const int error = errno;
        if (error != ENOENT) {
            spdlog::warn("Trash: cannot read '{}': {}", native.constData(), std::strerror(error));
            return false;
        }
        noteMissingInfo(entryPath);
        return true;
    }
    if (::unlink(native.constData()) != 0) {
        const int error = errno;
        spdlog::warn("Trash: cannot remove '{}': {}", native.constData(), std::strerror(error));
        return false;
    }
    return true;
}

} // namespace tw
