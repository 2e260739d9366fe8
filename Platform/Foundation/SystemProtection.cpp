#include "Platform/Foundation/SystemProtection.h"

#include "Platform/Hardware/Volumes.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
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

// The identity of what `name` names, as the kernel has it cached: nothing is
// asked of the file system behind it, so a mount that does not answer (a
// user's FUSE over their own home) cannot hold up the look.
bool cachedIdentity(int folderFd, const char *name, int flags, Identity &identity, bool &ownedByRoot)
{
    struct statx info {};
    if (::statx(folderFd, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO | STATX_UID, &info) != 0)
        return false;
    identity = {makedev(info.stx_dev_major, info.stx_dev_minor), ino_t(info.stx_ino)};
    ownedByRoot = info.stx_uid == 0;
    return true;
}

Identities currentIdentities()
{
    Identities result;
    Identity identity;
    bool rootOwned = false;
    if (cachedIdentity(AT_FDCWD, "/", 0, identity, rootOwned))
        result.root = identity;
    if (DIR *dir = ::opendir("/")) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // System folders are protected whatever they are (a link such as
            // /lib -> usr/lib leads to one); other first-level entries as
            // themselves, when root owns them.
            if (isSystemFolderName(name) && cachedIdentity(::dirfd(dir), name.constData(), 0, identity, rootOwned))
                result.systemFolders.push_back(identity);
            if (cachedIdentity(::dirfd(dir), name.constData(), AT_SYMLINK_NOFOLLOW, identity, rootOwned) && rootOwned)
                result.items.push_back(identity);
        }
        ::closedir(dir);
    }
    // The user database is read under a lock: getpwent keeps its place in
    // shared state.
    static std::mutex passwordDatabase;
    std::lock_guard lock(passwordDatabase);
    ::setpwent();
    while (const passwd *entry = ::getpwent()) {
        if (entry->pw_dir && entry->pw_dir[0] == '/' && cachedIdentity(AT_FDCWD, entry->pw_dir, 0, identity, rootOwned))
            result.items.push_back(identity);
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
    // As the kernel has it cached: the entry may be the root of a mount that
    // does not answer.
    Identity identity;
    bool rootOwned = false;
    if (cachedIdentity(folderFd, name.constData(), AT_SYMLINK_NOFOLLOW, identity, rootOwned)) {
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

// What is mounted at a mount point, read from what the kernel has cached:
// neither an automount nor a file system's own refresh is set off.
std::optional<Identity> mountedAt(const QByteArray &mountPoint)
{
    MountPointStatus replaced;
    {
        std::lock_guard lock(statusLock);
        replaced = replacedStatus;
    }
    if (replaced)
        return replaced(mountPoint);
    struct statx info {};
    if (::statx(AT_FDCWD, mountPoint.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_INO, &info)
        != 0)
        return std::nullopt;
    return Identity{makedev(info.stx_dev_major, info.stx_dev_minor), ino_t(info.stx_ino)};
}

// File systems whose files report a device of their own (a subvolume's),
// not the one the table gives the mount.
bool hasDevicePerSubvolume(const QString &type)
{
    return type == QLatin1String("btrfs") || type == QLatin1String("bcachefs");
}

} // namespace

// The mount table as read once, and what is mounted at each of its mount
// points, looked at on first need.
class MountTable {
public:
    explicit MountTable(const QList<MountEntry> &table)
    {
        QHash<int, qsizetype> byId;
        for (qsizetype i = 0; i < table.size(); ++i)
            byId.insert(table.at(i).mountId, i);
        for (const MountEntry &entry : table) {
            Mount mount;
            mount.id = entry.mountId;
            mount.parentId = entry.parentId;
            mount.device = makedev(entry.major, entry.minor);
            mount.point = entry.nativeMountPoint;
            mount.anyDevice = hasDevicePerSubvolume(entry.fileSystemType);
            // Reaching the mount point means looking up every mount it lies in.
            int above = entry.parentId;
            for (qsizetype steps = 0; steps < table.size() && above != entry.mountId; ++steps) {
                const auto found = byId.constFind(above);
                if (found == byId.constEnd())
                    break;
                const MountEntry &parent = table.at(*found);
                if (tw::mayNotAnswer(parent.fileSystemType)) {
                    mount.state = State::Unknown;
                    break;
                }
                if (parent.parentId == parent.mountId)
                    break;
                above = parent.parentId;
            }
            m_indexById.insert(mount.id, m_mounts.size());
            m_indexesByPoint.insert(mount.point, m_mounts.size());
            m_lastNames.insert(mount.point.mid(mount.point.lastIndexOf('/') + 1));
            m_mounts.push_back(mount);
        }
    }

    size_t size() const { return m_mounts.size(); }
    dev_t device(size_t index) const { return m_mounts[index].device; }
    // Whether what is mounted there could be of this device.
    bool mayHold(size_t index, dev_t device) const
    {
        return m_mounts[index].device == device || m_mounts[index].anyDevice;
    }
    // Whether the mount of that id gives each subvolume a device of its own.
    bool subvolumesHaveDevices(quint64 mountId) const
    {
        const auto found = m_indexById.constFind(int(mountId));
        return quint64(int(mountId)) == mountId && found != m_indexById.constEnd() && m_mounts[*found].anyDevice;
    }
    // Whether a mount lies at this path (on the mount parentId, when given).
    bool liesAt(const QByteArray &point, std::optional<quint64> parentId) const
    {
        for (auto it = m_indexesByPoint.constFind(point); it != m_indexesByPoint.constEnd() && it.key() == point;
             ++it) {
            if (!parentId || quint64(m_mounts[*it].parentId) == *parentId)
                return true;
        }
        return false;
    }
    // Whether a mount lies anywhere below this folder's path.
    bool liesBelow(const QByteArray &folder) const
    {
        const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
        for (const Mount &mount : m_mounts) {
            if (mount.point.startsWith(prefix) && mount.point.size() > prefix.size())
                return true;
        }
        return false;
    }
    // Whether some mount point's last component is this name: only then is
    // an entry's path worth working out.
    bool hasLastName(const QByteArray &name) const { return m_lastNames.contains(name); }
    // What is mounted there; nullopt when it cannot be read, or lies beyond a
    // file system that may not answer. Read without the lock held, so that a
    // slow mount keeps no one else waiting.
    std::optional<Identity> mounted(size_t index) const
    {
        {
            std::lock_guard lock(m_lock);
            const Mount &mount = m_mounts[index];
            if (mount.state == State::Known)
                return mount.identity;
            if (mount.state == State::Unknown)
                return std::nullopt;
        }
        const std::optional<Identity> identity = mountedAt(m_mounts[index].point);
        std::lock_guard lock(m_lock);
        Mount &mount = m_mounts[index];
        mount.state = identity ? State::Known : State::Unknown;
        mount.identity = identity.value_or(Identity{});
        return identity;
    }

private:
    enum class State { NotRead, Known, Unknown };
    struct Mount {
        int id = 0;
        int parentId = 0;
        dev_t device = 0;
        bool anyDevice = false;
        QByteArray point;
        State state = State::NotRead;
        Identity identity {};
    };
    mutable std::mutex m_lock;
    mutable std::vector<Mount> m_mounts;
    QHash<int, size_t> m_indexById;
    QMultiHash<QByteArray, size_t> m_indexesByPoint;
    QSet<QByteArray> m_lastNames;
};

namespace {

QByteArray readAll(int fd)
{
    QByteArray data;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(chunk, got);
    }
    return data;
}

// The last table read, and the open mount table the kernel marks when a
// mount comes or goes (for the process and mount namespace that opened it: a
// forked child shares the mark with its parent, so it opens its own).
struct TableCache {
    std::mutex lock;
    QByteArray path;
    pid_t process = 0;
    Identity mountNamespace {};
    int watched = -1;
    std::shared_ptr<const MountTable> table;
};

TableCache &tableCache()
{
    static TableCache *const cache = new TableCache; // outlives every thread
    return *cache;
}

void forgetTable(TableCache &cache)
{
    if (cache.watched >= 0)
        ::close(cache.watched);
    cache.watched = -1;
    cache.table.reset();
}

// since: a table this thread read before; while the kernel has marked no
// change since, it is the table (the thread's process and namespace are the
// same a moment later). afresh: read now, whatever the kernel marked (the
// table's paths follow renames, which the kernel does not mark).
std::shared_ptr<const MountTable> currentTable(const std::shared_ptr<const MountTable> &since = nullptr,
                                               bool afresh = false)
{
    TableCache *const cache = &tableCache();
    if (since && !afresh) {
        std::lock_guard lock(cache->lock);
        if (cache->watched >= 0 && cache->table == since && cache->process == ::getpid()) {
            pollfd watch {cache->watched, POLLPRI, 0};
            if (::poll(&watch, 1, 0) == 0)
                return since;
            forgetTable(*cache); // the mark is taken: read below
        }
    }
    const QString proc = HardwareRoots::current().proc;
    const QByteArray path = QFile::encodeName(proc + QStringLiteral("/self/mountinfo"));
    Identity mountNamespace {};
    struct stat info {};
    if (::stat(QFile::encodeName(proc + QStringLiteral("/self/ns/mnt")).constData(), &info) == 0)
        mountNamespace = identityOf(info);

    const pid_t process = ::getpid();

    std::lock_guard lock(cache->lock);
    if (!afresh && cache->watched >= 0 && cache->path == path && cache->process == process
        && cache->mountNamespace == mountNamespace) {
        pollfd watch {cache->watched, POLLPRI, 0};
        if (::poll(&watch, 1, 0) == 0)
            return cache->table;
    }
    forgetTable(*cache);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto table = std::make_shared<const MountTable>(parseMountInfo(readAll(fd)));
    // Only the kernel's table says when it changes; another file is read
    // afresh every time.
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC) {
        cache->watched = fd;
        cache->path = path;
        cache->process = process;
        cache->mountNamespace = mountNamespace;
        cache->table = table;
    } else {
        ::close(fd);
    }
    return table;
}

bool isMountedAt(const MountTable &table, size_t index, const Identity &identity)
{
    if (!table.mayHold(index, identity.first))
        return false;
    const std::optional<Identity> mounted = table.mounted(index);
    return mounted && *mounted == identity;
}

} // namespace

MountPointStatus setMountPointStatus(MountPointStatus status)
{
    std::lock_guard lock(statusLock);
    return std::exchange(replacedStatus, std::move(status));
}

MountPoints currentMountPoints()
{
    return MountPoints{currentTable()};
}

MountPoints currentMountPoints(const MountPoints &since)
{
    return MountPoints{currentTable(since.table)};
}

bool isMountPoint(const struct stat &folder, const struct stat &entry, const MountPoints &mounts,
                  std::optional<quint64> folderMount, std::optional<quint64> entryMount)
{
    if (!mounts.table)
        return entry.st_dev != folder.st_dev;
    const Identity identity = identityOf(entry);
    bool unknownMountOfItsDevice = false;
    for (size_t i = 0; i < mounts.table->size(); ++i) {
        if (isMountedAt(*mounts.table, i, identity))
            return true;
        if (mounts.table->device(i) == entry.st_dev && !mounts.table->mounted(i))
            unknownMountOfItsDevice = true;
    }
    if (entry.st_dev == folder.st_dev)
        return false;
    if (S_ISDIR(entry.st_mode))
        return !(folderMount && entryMount && *folderMount == *entryMount
                 && mounts.table->subvolumesHaveDevices(*folderMount));
    return unknownMountOfItsDevice;
}

namespace {

// The mount that fd (or its entry `name`) lies on, as the kernel says;
// nothing is asked of the file system.
std::optional<quint64> mountIdAt(int fd, const char *name, int flags)
{
    struct statx info {};
    if (::statx(fd, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MNT_ID, &info) != 0
        || !(info.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return quint64(info.stx_mnt_id);
}

std::optional<quint64> mountIdOf(int fd)
{
    return mountIdAt(fd, "", AT_EMPTY_PATH);
}

} // namespace

bool isMountPoint(int folderFd, const QByteArray &name, const struct stat &folder, const struct stat &entry,
                  const MountPoints &mounts)
{
    // The ids matter only to a folder on another device (a btrfs subvolume).
    if (!mounts.table || !S_ISDIR(entry.st_mode) || entry.st_dev == folder.st_dev)
        return isMountPoint(folder, entry, mounts);
    return isMountPoint(folder, entry, mounts, mountIdOf(folderFd),
                        mountIdAt(folderFd, name.constData(), AT_SYMLINK_NOFOLLOW));
}

bool namesMountPoint(int folderFd, const QByteArray &name, const MountPoints &mounts)
{
    if (!mounts.table || !mounts.table->hasLastName(name))
        return false;
    // Where the folder is now, as the table spells mount points: from the
    // process's root, names as bytes.
    char link[PATH_MAX];
    const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(folderFd);
    const ssize_t length = ::readlink(fdPath.constData(), link, sizeof(link));
    if (length <= 0 || length >= ssize_t(sizeof(link)) || link[0] != '/')
        return false;
    const QByteArray folder(link, length);
    const QByteArray path = folder == "/" ? "/" + name : folder + '/' + name;
    return mounts.table->liesAt(path, mountIdOf(folderFd));
}

bool holdsMountPoint(int fd)
{
    // Read afresh, never from the cache: this is asked right after a rename,
    // which changes the paths of every mount inside what moved without the
    // kernel marking the table changed, so a table read before it still
    // shows them under their old paths.
    const MountPoints mounts{currentTable(nullptr, true)};
    char link[PATH_MAX];
    const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(fdPath.constData(), link, sizeof(link));
    // Where it is cannot be told (or the table read): it may hold one.
    if (!mounts.table || length <= 0 || length >= ssize_t(sizeof(link)) || link[0] != '/')
        return true;
    return mounts.table->liesBelow(QByteArray(link, length));
}

QString mountPointDescription(const QString &path)
{
    return QStringLiteral("%1: This is a mount point; the helper does not remove, move or copy a mounted volume.")
        .arg(path);
}

} // namespace tw::SystemProtection
