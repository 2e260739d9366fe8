#include "Platform/Foundation/SystemProtection.h"

#include "Platform/Hardware/Volumes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw::SystemProtection {
namespace {

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(const struct stat &info)
{
    return {info.st_dev, info.st_ino};
}

bool isSystemFolderName(const QByteArray &name)
{
    static const char *const kNames[] = {"bin", "boot", "dev", "etc", "proc", "run",
                                         "sbin", "snap", "sys", "usr", "var"};
    return name.startsWith("lib") || std::any_of(std::begin(kNames), std::end(kNames), [&](const char *n) {
               return name == n;
           });
}

struct Identities {
    Identity root {};
    std::vector<Identity> systemFolders; // contents protected too
    std::vector<Identity> items;         // protected themselves: homes, root's first-level folders
};

Identities currentIdentities()
{
    Identities result;
    struct stat info {};
    if (::stat("/", &info) == 0)
        result.root = identityOf(info);
    if (DIR *dir = ::opendir("/")) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // System folders are protected whatever they are (a link such as
            // /lib -> usr/lib leads to one); other first-level entries as
            // themselves, when root owns them.
            if (isSystemFolderName(name) && ::fstatat(::dirfd(dir), name.constData(), &info, 0) == 0)
                result.systemFolders.push_back(identityOf(info));
            if (::fstatat(::dirfd(dir), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid == 0)
                result.items.push_back(identityOf(info));
        }
        ::closedir(dir);
    }
    // The user database is read under a lock: getpwent keeps its place in
    // shared state.
    static std::mutex passwordDatabase;
    std::lock_guard lock(passwordDatabase);
    ::setpwent();
    while (const passwd *entry = ::getpwent()) {
        if (entry->pw_dir && entry->pw_dir[0] == '/' && ::stat(entry->pw_dir, &info) == 0 && S_ISDIR(info.st_mode))
            result.items.push_back(identityOf(info));
    }
    ::endpwent();
    return result;
}

bool contains(const std::vector<Identity> &list, const Identity &identity)
{
    return std::find(list.begin(), list.end(), identity) != list.end();
}

bool insideSystemFolder(int folderFd, const Identities &identities)
{
    int current = ::dup(folderFd);
    for (int steps = 0; current >= 0 && steps < 4096; ++steps) {
        struct stat info {};
        if (::fstat(current, &info) < 0)
            break;
        const Identity here = identityOf(info);
        if (contains(identities.systemFolders, here)) {
            ::close(current);
            return true;
        }
        if (here == identities.root)
            break;
        const int up = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        ::close(current);
        current = up;
    }
    if (current >= 0)
        ::close(current);
    return false;
}

} // namespace

bool isInsideSystemFolder(int folderFd)
{
    return insideSystemFolder(folderFd, currentIdentities());
}

bool isProtected(int folderFd, const QByteArray &name)
{
    const Identities identities = currentIdentities();
    struct stat item {};
    if (::fstatat(folderFd, name.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0) {
        const Identity identity = identityOf(item);
        if (identity == identities.root || contains(identities.systemFolders, identity)
            || contains(identities.items, identity))
            return true;
    }
    return insideSystemFolder(folderFd, identities);
}

bool isProtectedPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return true;
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = QFile::encodeName(slash == 0 ? QStringLiteral("/") : clean.left(slash));
    const QByteArray name = QFile::encodeName(clean.mid(slash + 1));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool result = isProtected(fd, name);
    ::close(fd);
    return result;
}

QString protectedItemDescription(const QString &path)
{
    return QStringLiteral("%1: The system protects this item; it cannot be removed, moved, replaced or changed.")
        .arg(path);
}

namespace {

std::mutex statusLock;
MountPointStatus replacedStatus;

std::optional<Identity> mountPointStatus(const QByteArray &path)
{
    {
        std::lock_guard lock(statusLock);
        if (replacedStatus)
            return replacedStatus(path);
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

} // namespace

MountPointStatus setMountPointStatus(MountPointStatus status)
{
    std::lock_guard lock(statusLock);
    return std::exchange(replacedStatus, std::move(status));
}

MountPoints currentMountPoints()
{
    MountPoints mounts;
    for (const MountEntry &mount : mountedVolumes()) {
        if (const auto identity = mountPointStatus(QFile::encodeName(mount.mountPoint)))
            mounts.identities.push_back(*identity);
    }
    return mounts;
}

bool isMountPoint(const struct stat &folder, const struct stat &entry, const MountPoints &mounts)
{
    if (entry.st_dev != folder.st_dev)
        return true;
    return contains(mounts.identities, identityOf(entry));
}

QString mountPointDescription(const QString &path)
{
    return QStringLiteral("%1: This is a mount point; the helper does not remove, move or copy a mounted volume.")
        .arg(path);
}

} // namespace tw::SystemProtection
