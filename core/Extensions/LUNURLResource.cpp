#include "core/Extensions/LUNURLResource.h"

#include "Platform/Foundation/FolderListing.h"
#include "Platform/Hardware/DiskFigures.h"
#include "Platform/Hardware/Volumes.h"

#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

bool lstatPath(const QString &path, struct stat &st)
{
    if (path.isEmpty())
        return false;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId &) const = default;
};
struct FileIdHash {
    size_t operator()(const FileId &id) const noexcept
    {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003ULL
                                               ^ static_cast<unsigned long long>(id.device));
    }
};

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// An open directory descriptor shared by the folder's pending subfolders,
// which are opened relative to it; closed when the last of them is opened.
struct DirectoryFd {
    int fd;
    explicit DirectoryFd(int value) : fd(value) {}
    ~DirectoryFd() { ::close(fd); }
    DirectoryFd(const DirectoryFd &) = delete;
    DirectoryFd &operator=(const DirectoryFd &) = delete;
};

struct FolderTask {
    std::shared_ptr<DirectoryFd> parent; // null for the starting folder
    std::string name;                    // relative to parent
    std::string path;                    // for the log only
};

// One summing walk. Folders wait on a stack (so the walk goes depth first
// and few descriptors stay open); the calling thread works alone while the
// tree is small and brings in helper threads, which take folders from the
// same stack, once it has proved large. Each folder is read whole with
// getdents64, files are stat'ed relative to its descriptor.
class FolderSizeWalk {
public:
    // listing: where what the walk sees is kept, when it is wanted.
    FolderSizeWalk(std::shared_ptr<DirectoryFd> root, std::string rootPath, const std::function<bool()> &cancelled,
                   tw::FolderListing::Builder *listing = nullptr)
        : m_root(std::move(root)), m_cancelled(cancelled), m_listing(listing)
    {
        m_stack.push_back(FolderTask{nullptr, {}, std::move(rootPath)});
    }

    quint64 run()
    {
        work(true);
        for (std::thread &helper : m_helpers)
            helper.join();
        return m_sum.load();
    }

    quint64 unreadableCount = 0;
    std::string firstUnreadable;
    // The walk stopped early because the cancellation check turned true.
    bool stopped() const { return m_stopped.load(); }

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    // Entries summed alone before helpers are worth their start-up.
    static constexpr quint64 kParallelThreshold = 4000;

    void work(bool caller)
    {
        std::unique_ptr<char[]> buffer(new char[kBufferSize]);
        std::vector<FolderTask> children;
        // Each thread keeps what it sees apart and hands it over at the end.
        std::optional<tw::FolderListing::Builder> seen;
        if (m_listing)
            seen.emplace(m_listing->sibling());
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_stack.empty() || m_active == 0; });
            if (m_stack.empty())
                break; // nothing queued and nobody working: done
            FolderTask task = std::move(m_stack.back());
            m_stack.pop_back();
            ++m_active;
            lock.unlock();

            children.clear();
            const quint64 entries = isCancelled() ? 0 : summarize(task, buffer.get(), children, seen ? &*seen : nullptr);

            lock.lock();
            --m_active;
            if (m_stopped.load())
                m_stack.clear();
            else
                for (FolderTask &child : children)
                    m_stack.push_back(std::move(child));
            m_entries += entries;
            if (caller && m_helpers.empty() && m_entries > kParallelThreshold && m_stack.size() > 1)
                startHelpers();
            m_wake.notify_all();
        }
        m_wake.notify_all();
        lock.unlock();
        if (seen) {
            std::lock_guard listingLock(m_setMutex);
            m_listing->merge(std::move(*seen));
        }
    }

    // Asked between folders and every few hundred entries.
    bool isCancelled()
    {
        if (m_stopped.load())
            return true;
        if (!m_cancelled || !m_cancelled())
            return false;
        m_stopped = true;
        return true;
    }

    void startHelpers()
    {
        // The cores this process may run on, not the machine's.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const unsigned cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
            ? std::max(1u, unsigned(CPU_COUNT(&allowed)))
            : std::max(1u, std::thread::hardware_concurrency());
        const unsigned helpers = std::min(cores, 8u) - 1;
        for (unsigned i = 0; i < helpers; ++i)
            m_helpers.emplace_back([this] { work(false); });
    }

    // Reads one folder; returns the number of entries seen. `seen` keeps
    // each entry's identity: a folder's once it is opened, so a folder that
    // cannot be read is not in it, and neither is what it holds.
    quint64 summarize(const FolderTask &task, char *buffer, std::vector<FolderTask> &children,
                      tw::FolderListing::Builder *seen)
    {
        std::shared_ptr<DirectoryFd> self = m_root;
        if (task.parent) {
            const int fd = ::openat(task.parent->fd, task.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
                    noteUnreadable(task.path);
                return 0;
            }
            self = std::make_shared<DirectoryFd>(fd);
        }
        if (!enterFolder(self->fd, task.parent && seen ? seen : nullptr))
            return 0;

        quint64 entries = 0;
        quint64 sum = 0;
        for (;;) {
            const long read = ::syscall(SYS_getdents64, self->fd, buffer, kBufferSize);
            if (read < 0) {
                if (errno == EINTR)
                    continue;
                noteUnreadable(task.path);
                break;
            }
            if (read == 0)
                break;
            for (long offset = 0; offset < read;) {
                const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer + offset);
                offset += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                if (++entries % 256 == 0 && isCancelled())
                    return entries;
                if (entry->d_type == DT_DIR) {
                    children.push_back(FolderTask{self, name, task.path + '/' + name});
                    continue;
                }
                struct stat st {};
                if (::fstatat(self->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISDIR(st.st_mode)) { // file systems that give no type
                    children.push_back(FolderTask{self, name, task.path + '/' + name});
                    continue;
                }
                if (seen)
                    seen->add(self->fd, name, st);
                if (st.st_nlink > 1 && !firstSighting(m_linkedFiles, st))
                    continue;
                if (st.st_size > 0)
                    sum += quint64(st.st_size);
            }
        }
        m_sum += sum;
        return entries;
    }

    // False when the folder was summed already (a bind mount showing it
    // twice); `seen` keeps its identity.
    bool enterFolder(int fd, tw::FolderListing::Builder *seen)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return false;
        if (seen)
            seen->add(st);
        return firstSighting(m_folders, st);
    }

    bool firstSighting(std::unordered_set<FileId, FileIdHash> &set, const struct stat &st)
    {
        std::lock_guard lock(m_setMutex);
        return set.insert(FileId{st.st_dev, st.st_ino}).second;
    }

    void noteUnreadable(const std::string &path)
    {
        std::lock_guard lock(m_setMutex);
        if (unreadableCount++ == 0)
            firstUnreadable = path;
    }

    std::shared_ptr<DirectoryFd> m_root;
    const std::function<bool()> &m_cancelled;
    tw::FolderListing::Builder *m_listing;
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<FolderTask> m_stack;
    int m_active = 0;
    quint64 m_entries = 0;
    std::vector<std::thread> m_helpers;
    std::atomic<quint64> m_sum{0};

    std::mutex m_setMutex;
    std::unordered_set<FileId, FileIdHash> m_folders;
    std::unordered_set<FileId, FileIdHash> m_linkedFiles;
};

} // namespace

quint64 lun_fileSize(const QString &path)
{
    struct stat st {};
    if (!lstatPath(path, st) || S_ISDIR(st.st_mode) || st.st_size < 0)
        return 0;
    return quint64(st.st_size);
}

quint64 lun_fileSize(const QUrl &url)
{
    return lun_fileSize(localPath(url));
}

quint64 lun_folderSize(const QString &path)
{
    return lun_folderSize(path, {}).value_or(0);
}

std::optional<quint64> lun_folderSize(const QString &path, const std::function<bool()> &cancelled)
{
    struct stat st {};
    if (!lstatPath(path, st))
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_size > 0 ? quint64(st.st_size) : 0;

    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        spdlog::warn("Folder size: cannot read '{}': {}", native.constData(), std::strerror(errno));
        return 0;
    }
    FolderSizeWalk walk(std::make_shared<DirectoryFd>(fd), native.toStdString(), cancelled);
    const quint64 sum = walk.run();
    if (walk.stopped())
        return std::nullopt;
    if (walk.unreadableCount > 0)
        spdlog::warn("Folder size of '{}': skipped {} unreadable folder(s), first '{}'", native.constData(),
                     walk.unreadableCount, walk.firstUnreadable);
    return sum;
}

std::optional<LUNListedSize> lun_listedSize(const QString &path, qint64 scanStarted,
                                            const std::function<bool()> &cancelled)
{
    const std::optional<tw::EntryIdentity> identity = tw::EntryIdentity::ofPathListed(path);
    if (!identity)
        return std::nullopt;
    if (!identity->isFolder())
        return LUNListedSize{tw::ListedEntry{path, *identity, scanStarted, nullptr}, identity->size};
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    auto root = std::make_shared<DirectoryFd>(fd);
    struct stat opened {};
    // The folder looked at, walked through the descriptor that holds it.
    if (::fstat(fd, &opened) != 0 || quint64(opened.st_dev) != identity->device
        || quint64(opened.st_ino) != identity->inode)
        return std::nullopt;
    tw::FolderListing::Builder listing;
    FolderSizeWalk walk(std::move(root), native.toStdString(), cancelled, &listing);
    const quint64 sum = walk.run();
    if (walk.stopped())
        return std::nullopt;
    return LUNListedSize{tw::ListedEntry{path, *identity, scanStarted, listing.finish()}, sum};
}

quint64 lun_folderSize(const QUrl &url)
{
    return lun_folderSize(localPath(url));
}

bool lun_isDirectory(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st) && S_ISDIR(st.st_mode);
}

bool lun_isDirectory(const QUrl &url)
{
    return lun_isDirectory(localPath(url));
}

bool lun_isAliasFile(const QString &path)
{
    struct stat st {};
    return lstatPath(path, st) && S_ISLNK(st.st_mode);
}

bool lun_isAliasFile(const QUrl &url)
{
    return lun_isAliasFile(localPath(url));
}

bool lun_isApplication(const QString &path)
{
    // Application bundles and the disk-image family.
    static const QStringList extensions = {
        QStringLiteral("app"), QStringLiteral("dmg"), QStringLiteral("iso"), QStringLiteral("img"),
        QStringLiteral("cdr"), QStringLiteral("sparseimage"), QStringLiteral("sparsebundle"),
        QStringLiteral("toast"), QStringLiteral("smi")};
    QString name = path;
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    const QString extension = QFileInfo(name).suffix().toLower();
    return !extension.isEmpty() && extensions.contains(extension);
}

bool lun_isApplication(const QUrl &url)
{
    return lun_isApplication(url.path());
}

bool lun_isFolderAndLocatedOnMacHDD(const QString &path)
{
    if (!lun_isDirectory(path))
        return false;
    const auto mount = tw::mountForPath(path);
    // Any local file system (vfat, exFAT, NTFS, ZFS too), never a network one.
    return mount && tw::isLocalFileSystem(mount->fileSystemType);
}

bool lun_isFolderAndLocatedOnMacHDD(const QUrl &url)
{
    return lun_isFolderAndLocatedOnMacHDD(localPath(url));
}
