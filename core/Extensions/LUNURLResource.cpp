#include "core/Extensions/LUNURLResource.h"

#include "Platform/Hardware/Volumes.h"

#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// One summing walk. Each folder is read whole (files are stat'ed as their
// entries arrive), then its subfolders are walked while its descriptor stays
// open for openat; so descriptors held = depth of the tree.
class FolderSizeWalk {
public:
    quint64 sum = 0;
    quint64 unreadableCount = 0;
    std::string firstUnreadable;

    void walk(int dirFd, const std::string &path)
    {
        std::vector<std::string> subfolders;
        for (;;) {
            const long read = ::syscall(SYS_getdents64, dirFd, m_buffer.get(), kBufferSize);
            if (read < 0) {
                if (errno == EINTR)
                    continue;
                noteUnreadable(path);
                break;
            }
            if (read == 0)
                break;
            for (long offset = 0; offset < read;) {
                const auto *entry = reinterpret_cast<const LinuxDirent64 *>(m_buffer.get() + offset);
                offset += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                if (entry->d_type == DT_DIR) {
                    subfolders.emplace_back(name);
                    continue;
                }
                struct stat st {};
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISDIR(st.st_mode)) { // file systems that give no type
                    subfolders.emplace_back(name);
                    continue;
                }
                addFile(st);
            }
        }
        for (const std::string &name : subfolders) {
            const int childFd = ::openat(dirFd, name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            const std::string childPath = path + '/' + name;
            if (childFd < 0) {
                if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
                    noteUnreadable(childPath);
                continue;
            }
            if (enterFolder(childFd))
                walk(childFd, childPath);
            ::close(childFd);
        }
    }

    // False when the folder was summed already (a bind mount showing it twice).
    bool enterFolder(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return false;
        return m_folders.insert(FileId{st.st_dev, st.st_ino}).second;
    }

    void addFile(const struct stat &st)
    {
        if (st.st_nlink > 1 && !m_linkedFiles.insert(FileId{st.st_dev, st.st_ino}).second)
            return;
        if (st.st_size > 0)
            sum += quint64(st.st_size);
    }

private:
    void noteUnreadable(const std::string &path)
    {
        if (unreadableCount++ == 0)
            firstUnreadable = path;
    }

    static constexpr size_t kBufferSize = 64 * 1024;
    std::unique_ptr<char[]> m_buffer{new char[kBufferSize]};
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
    struct stat st {};
    if (!lstatPath(path, st))
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_size > 0 ? quint64(st.st_size) : 0;

    const QByteArray native = QFile::encodeName(path);
    FolderSizeWalk walk;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        spdlog::warn("Folder size: cannot read '{}': {}", native.constData(), std::strerror(errno));
        return 0;
    }
    if (walk.enterFolder(fd))
        walk.walk(fd, native.toStdString());
    ::close(fd);
    if (walk.unreadableCount > 0)
        spdlog::warn("Folder size of '{}': skipped {} unreadable folder(s), first '{}'", native.constData(),
                     walk.unreadableCount, walk.firstUnreadable);
    return walk.sum;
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
    return mount && tw::isLocalDiskFileSystem(mount->fileSystemType);
}

bool lun_isFolderAndLocatedOnMacHDD(const QUrl &url)
{
    return lun_isFolderAndLocatedOnMacHDD(localPath(url));
}
