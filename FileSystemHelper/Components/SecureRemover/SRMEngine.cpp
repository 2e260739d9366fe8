#include "FileSystemHelper/Components/SecureRemover/SRMEngine.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/SRMSystemCalls.h"
#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"
#include "FileSystemHelper/Components/ServerComponents/LUNFileWalks.h"
#include "FileSystemHelper/Components/ServerComponents/LUNPinnedItem.h"
#include "FileSystemHelper/Components/ServerComponents/LUNSafeFolder.h"
#include "FileSystemHelper/Components/ServerComponents/ScopedFd.h"
#include "Platform/Foundation/SystemProtection.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace srm {

namespace {


constexpr std::size_t kMaxAttributeList = 1024 * 1024;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isDotOrDotDot(const QByteArray &name)
{
    return name == "." || name == "..";
}

// The link among the folders leading to `path` that the safe walk to it
// would not follow (one in a folder someone other than root may change), as
// the path spells it; empty when none is found there (say, one reached only
// through another link).
QString linkOnTheWay(const QByteArray &path)
{
    const qsizetype last = path.lastIndexOf('/');
    for (qsizetype slash = path.indexOf('/', 1); slash > 0 && slash <= last; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = path.left(slash);
        struct stat entry {}, holder {};
        if (::lstat(prefix.constData(), &entry) != 0)
            return {};
        if (!S_ISLNK(entry.st_mode))
            continue;
        const QByteArray folder = prefix.left(std::max<qsizetype>(prefix.lastIndexOf('/'), 1));
        if (::stat(folder.constData(), &holder) != 0)
            return {};
        const bool onlyRoot = holder.st_uid == 0
            && ((holder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ((holder.st_mode & S_ISVTX) && entry.st_uid == 0));
        if (!onlyRoot)
            return QFile::decodeName(prefix);
    }
    return {};
}

// Whether the folder is immutable or append-only, so that no entry of it can
// be renamed or removed. File systems without these flags have no locked
// folders; nullopt when its flags cannot be read.
std::optional<bool> isLockedFolder(int folderFd)
{
    int attributes = 0;
    if (::ioctl(folderFd, FS_IOC_GETFLAGS, &attributes) != 0) {
        if (errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS)
            return false;
        return std::nullopt;
    }
    return (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Why an item that could not be looked at is left: errno of the failure.
tw::Error unreachable(const QString &path, int error)
{
    using SecureRemoverError::Refusal;
    switch (error) {
    case ELOOP:
        return SecureRemoverError::refusal(Refusal::ThroughLink, path, linkOnTheWay(QFile::encodeName(path)));
    case ENOENT:
    case ENOTDIR:
        return SecureRemoverError::refusal(Refusal::Missing, path);
    default:
        return SecureRemoverError::errorWithCode(SecureRemoverError::UnableToRemove);
    }
}

// A mounted volume is never shredded, nor anything on it.
tw::Error mountPoint(const QString &path)
{
    return tw::Error(tw::kPOSIXErrorDomain, EBUSY, tw::SystemProtection::mountPointDescription(path));
}

// The file being overwritten. `bufferSize` is what one write covers.
struct Target {
    int fd;
    QString path;
    qint64 size;
    unsigned char *buffer;
    std::size_t bufferSize;
    quint32 flags;
};

std::size_t roundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

// One write covers a whole number of the volume's blocks, at least
// `minimumChunk` bytes, and never more than the file needs: a small file gets
// a small buffer, so its random passes draw only the bytes they write.
std::size_t chunkSize(qint64 fileSize, std::size_t blockSize, std::size_t minimumChunk)
{
    const std::size_t chunk = roundUp(std::max(minimumChunk, blockSize), blockSize);
    return std::min(chunk, roundUp(static_cast<std::size_t>(fileSize), blockSize));
}

constexpr std::size_t kBufferAlignment = 4096;

struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
};

constexpr size_t kMaximumDepth = 256;

// Regular files up to this size are overwritten in batches; larger ones are
// handled one at a time.
constexpr qint64 kBatchedFileSize = qint64(1) << 20;
constexpr std::size_t kBatchFiles = 256;
constexpr qint64 kBatchBytes = qint64(64) << 20;

// A batch holds its files open. Four removals at once keep at most a quarter
// of the process's descriptors, so the helper can still take connections.
std::size_t batchFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kBatchFiles;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 16), 1, kBatchFiles);
}

// A file of a batch: every pass written, the last one not yet flushed. It is
// held open until that flush, since truncating first would drop the pass.
struct BatchedFile {
    QByteArray name;
    QString path;
    struct stat seen {};
    ScopedFd fd;
    QByteArray newName; // once renamed
    LUNPinnedItem pinned; // from the rename on
    bool failed = false;
};

// Small files of one folder whose last passes are flushed together, then
// renamed together, with one flush of the folder before any of them is
// removed.
struct Batch {
    std::vector<BatchedFile> files;
    qint64 bytes = 0;
    std::size_t fileLimit = batchFileLimit();

    bool hasRoomFor(qint64 size) const
    {
        return files.empty() || (files.size() < fileLimit && bytes + size <= kBatchBytes);
    }
};

class Walk {
public:
    Walk(LUNSRMWrapper &wrapper, quint32 flags) : m_wrapper(wrapper), m_flags(flags) {}

    void run(const QString &path);

private:
    // folder: the status of the folder parentFd holds, for the mount-point rule.
    void visit(int parentFd, const struct stat &folder, const QByteArray &name, const QString &path,
               const struct stat *status);
    void visitFolder(int parentFd, const QByteArray &name, const QString &path, const struct stat &status);
    void visitChild(int folderFd, const struct stat &folder, const QByteArray &name, const QString &path, const struct stat *status,
                    Batch &batch);
    void finishEntry(bool handled, const QString &path);
    // Reports the entry as left alone for that reason (unless the removal
    // has failed already, whose first error stands).
    void refuse(const QString &path, const tw::Error &why);
    bool folderIsLocked(int folderFd, const QString &path);
    bool makeWritable(int parentFd, const QByteArray &name, const struct stat *seen);
    enum class Opened { Ready, NothingToOverwrite, Failed };
    Opened openForOverwrite(int parentFd, const QByteArray &name, const struct stat &seen, struct stat &status,
                            ScopedFd &fd, std::size_t &bufferSize);
    bool overwriteAndRemove(int parentFd, const QByteArray &name, const QString &path,
                            const struct stat &seen);
    bool joinsBatch(const struct stat &status) const;
    enum class Joined { Yes, No, Failed, Stopped };
    Joined overwriteIntoBatch(int folderFd, const QByteArray &name, const QString &path, const struct stat &seen,
                              Batch &batch);
    void finishBatch(int folderFd, Batch &batch);
    bool overwritePasses(Target &target, bool flushLastPass);
    bool onePass(Target &target, int passNumber, int passCount, bool flush);
    void overwriteAttributes(const Target &target);
    bool renameAndRemove(int parentFd, const QByteArray &name, const struct stat &seen);
    QByteArray renameToRandomName(int parentFd, const QByteArray &name, const struct stat &seen, LUNPinnedItem &pinned);
    QByteArray checkedRename(int parentFd, const QByteArray &name, const QByteArray &newName, const LUNPinnedItem &pinned);
    bool removeRenamed(int parentFd, const QByteArray &newName, const LUNPinnedItem &pinned);
    bool cancelled();
    bool isKnownMountPoint(int parentFd, const QByteArray &name);
    bool isMountPoint(int parentFd, const struct stat &folder, const QByteArray &name, const struct stat &status);

    LUNSRMWrapper &m_wrapper;
    quint32 m_flags;
    // The mount table, read again whenever the kernel marks a change: a
    // volume mounted while the walk runs is in it.
    tw::SystemProtection::MountPoints m_mounts;
    // A cancel stopped the entry being handled; its failure is reported as
    // the cancellation once the files batched before it are finished.
    bool m_cancelNoticed = false;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
};

bool writeAll(int fd, const unsigned char *data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = systemCalls().write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flushToDevice(int fd)
{
    if (systemCalls().fdatasync(fd) == 0)
        return true;
    if (errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
        return false;
    return systemCalls().fsync(fd) == 0;
}

// A file system that cannot flush a folder has nothing more to offer, so its
// refusal is not an error; a failed flush is: the random name may not be on
// the device, so the entry is not removed.
bool flushFolder(int folderFd)
{
    if (systemCalls().fsync(folderFd) == 0)
        return true;
    return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

// A file whose last pass is on the device leaves the cache and is cut to
// nothing (never before: that would drop the unwritten pass).
bool truncateFlushed(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return systemCalls().ftruncate(fd, 0) == 0;
}

// The last pass reaches the device, then the file is truncated and closed.
bool settle(ScopedFd &fd)
{
    const bool settled = flushToDevice(fd.get()) && truncateFlushed(fd.get());
    fd.reset();
    return settled;
}

// Flushes every file of the batch, each with its own flush, from a few
// threads at once: flushes that reach the device together share its cache
// flush, where one after another each waits for a cache flush of its own.
// Marks the files whose flush failed.
void flushAll(std::vector<BatchedFile> &files)
{
    constexpr std::size_t kFlushThreads = 8;
    std::atomic<std::size_t> next{0};
    const auto flushNext = [&files, &next] {
        for (std::size_t i = next++; i < files.size(); i = next++)
            files[i].failed = !flushToDevice(files[i].fd.get());
    };
    std::vector<std::jthread> helpers;
    try {
        while (helpers.size() + 1 < std::min(kFlushThreads, files.size()))
            helpers.emplace_back(flushNext);
    } catch (const std::system_error &) {
        // No more threads: the ones running and this one share the work.
    }
    flushNext();
}

bool seekToStart(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) == 0)
        return true;
    std::fprintf(stderr, "could not seek: %s\n", std::strerror(errno));
    return false;
}

} // namespace

Mode modeForFlags(quint32 flags)
{
    if (flags & kDoDMode)
        return Mode::DoD;
    if (flags & kDoEMode)
        return Mode::DoE;
    if (flags & kOpenBSDMode)
        return Mode::OpenBSD;
    if (flags & kSimpleMode)
        return Mode::Simple;
    return Mode::Gutmann;
}

QByteArray randomName()
{
    constexpr int kLength = 14;
    QByteArray name;
    name.reserve(kLength);
    unsigned char pool[64];
    while (name.size() < kLength) {
        randomBytes(pool, sizeof pool);
        for (unsigned char c : pool) {
            const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (alphanumeric && name.size() < kLength)
                name.append(static_cast<char>(c));
        }
    }
    return name;
}

void removeItems(const QStringList &paths, quint32 flags, LUNSRMWrapper &wrapper)
{
    for (QString path : paths) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        Walk(wrapper, flags).run(path);
        if (wrapper.error())
            break;
    }
}

namespace {

// Known from the table by its place, before anything of it is looked at.
bool Walk::isKnownMountPoint(int parentFd, const QByteArray &name)
{
    m_mounts = tw::SystemProtection::currentMountPoints(m_mounts);
    return tw::SystemProtection::namesMountPoint(parentFd, name, m_mounts);
}

// The entry as just looked at.
bool Walk::isMountPoint(int parentFd, const struct stat &folder, const QByteArray &name, const struct stat &status)
{
    m_mounts = tw::SystemProtection::currentMountPoints(m_mounts);
    return tw::SystemProtection::isMountPoint(parentFd, name, folder, status, m_mounts);
}

bool Walk::cancelled()
{
    if (!m_wrapper.isCancelled())
        return false;
    m_cancelNoticed = true;
    return true;
}

void Walk::run(const QString &path)
{
    using SecureRemoverError::Refusal;
    // "/" (the system's own), a path that names no entry of its own ("", ".",
    // "..") and one that cannot be reached are errors: nothing was removed.
    const QByteArray encoded = QFile::encodeName(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray name = slash < 0 ? encoded : encoded.mid(slash + 1);
    const QByteArray parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : encoded.left(slash));
    if (encoded == "/") {
        m_wrapper.reportCompletionWithError(path, SecureRemoverError::refusal(Refusal::SystemItem, path));
        return;
    }
    if (name.isEmpty() || isDotOrDotDot(name)) {
        m_wrapper.reportCompletionWithError(path, SecureRemoverError::refusal(Refusal::NoOwnName, path));
        return;
    }
    ScopedFd parentFd(parent.startsWith('/') ? LUNSafeFolder::open(parent)
                                             : ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        m_wrapper.reportCompletionWithError(path, unreachable(path, errno));
        return;
    }
    // A mount point the table names is known before it is looked at.
    const bool named = isKnownMountPoint(parentFd.get(), name);
    struct stat status {};
    if (!named && ::fstatat(parentFd.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        m_wrapper.reportCompletionWithError(path, unreachable(path, errno));
        return;
    }
    // Nothing the system protects is overwritten, whatever the flags say.
    if (tw::SystemProtection::isProtected(parentFd.get(), name)) {
        m_wrapper.reportCompletionWithError(path, SecureRemoverError::refusal(Refusal::SystemItem, path));
        return;
    }
    // Nor a mounted volume: a mount point is refused before anything in it is touched.
    struct stat folder {};
    if (named || ::fstat(parentFd.get(), &folder) != 0 || isMountPoint(parentFd.get(), folder, name, status)) {
        const tw::Error refusal = mountPoint(path);
        qWarning("%s", qPrintable(refusal.localizedDescription));
        m_wrapper.reportCompletionWithError(path, refusal);
        return;
    }
    // Nor an item whose folder is locked: it could not lose the item, so its
    // data would be destroyed and its name kept.
    const std::optional<bool> locked = isLockedFolder(parentFd.get());
    if (!locked) {
        m_wrapper.reportCompletionWithErrorCode(path, SecureRemoverError::GeneralSystemError);
        return;
    }
    if (*locked) {
        m_wrapper.reportCompletionWithError(
            path, SecureRemoverError::refusal(Refusal::InLockedFolder, path, QFile::decodeName(parent)));
        return;
    }
    m_wrapper.reportStart(path);
    visit(parentFd.get(), folder, name, path, &status);
}

void Walk::refuse(const QString &path, const tw::Error &why)
{
    if (!m_wrapper.error())
        m_wrapper.reportCompletionWithError(path, why);
    else
        m_wrapper.reportCompletion(path);
}

void Walk::finishEntry(bool handled, const QString &path)
{
    if (!handled) {
        if (std::exchange(m_cancelNoticed, false))
            m_wrapper.setErrorWithCode(SecureRemoverError::Canceled);
        m_wrapper.setErrorWithCode(SecureRemoverError::UnableToRemove);
    }
    m_wrapper.reportCompletion(path);
}

void Walk::visit(int parentFd, const struct stat &folder, const QByteArray &name, const QString &path,
                 const struct stat *status)
{
    if (!status) {
        // Status unreadable: with force it is handled as a file, which fails
        // cleanly when the entry cannot be reached.
        struct stat none {};
        const bool handled = (m_flags & kForce) && makeWritable(parentFd, name, nullptr)
            && overwriteAndRemove(parentFd, name, path, none);
        finishEntry(handled, path);
        return;
    }
    // Nothing mounted: another volume, nor a bind mount on this one.
    if (isMountPoint(parentFd, folder, name, *status)) {
        refuse(path, mountPoint(path));
        return;
    }
    if (S_ISDIR(status->st_mode)) {
        visitFolder(parentFd, name, path, *status);
        return;
    }
    const bool handled = makeWritable(parentFd, name, status) && overwriteAndRemove(parentFd, name, path, *status);
    finishEntry(handled, path);
}

void Walk::visitFolder(int parentFd, const QByteArray &name, const QString &path, const struct stat &status)
{
    // Each level holds a descriptor and a few frames of this walk: a deeper
    // tree (which a user can make) is refused rather than followed down.
    if (m_ancestors.size() >= kMaximumDepth) {
        refuse(path, SecureRemoverError::refusal(SecureRemoverError::Refusal::TooDeep, path));
        return;
    }
    ScopedFd folderFd(::openat(parentFd, name.constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int openError = errno;
    struct stat opened {};
    const bool seen = folderFd.valid() && ::fstat(folderFd.get(), &opened) == 0;
    if (!seen || !sameFile(opened, status)) {
        // Gone, or something else (a link, a file) in its place since it was looked at.
        const bool replaced = seen || (!folderFd.valid() && (openError == ENOENT || openError == ELOOP || openError == ENOTDIR));
        if (replaced)
            refuse(path, SecureRemoverError::refusal(SecureRemoverError::Refusal::Changed, path));
        else
            finishEntry(false, path);
        return;
    }
    const auto identity = std::make_pair(status.st_dev, status.st_ino);
    if (std::find(m_ancestors.begin(), m_ancestors.end(), identity) != m_ancestors.end()) {
        finishEntry(false, path);
        return;
    }
    if (folderIsLocked(folderFd.get(), path))
        return;

    std::vector<QByteArray> children;
    {
        const int listFd = ::dup(folderFd.get());
        DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            finishEntry(false, path);
            return;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (!isDotOrDotDot(child))
                children.push_back(child);
        }
        ::closedir(dir);
    }

    m_ancestors.push_back(identity);
    Batch batch;
    LUNFileWalks::step("listed", folderFd.get(), name);
    for (const QByteArray &child : children) {
        const QString childPath = path + QLatin1Char('/') + QFile::decodeName(child);
        if (isKnownMountPoint(folderFd.get(), child)) {
            // Left alone, never looked at: it fails as a mount point, after
            // the files batched before it.
            finishBatch(folderFd.get(), batch);
            if (!m_wrapper.error())
                refuse(childPath, mountPoint(childPath));
            break;
        }
        struct stat childStatus;
        const bool known = ::fstatat(folderFd.get(), child.constData(), &childStatus, AT_SYMLINK_NOFOLLOW) == 0;
        visitChild(folderFd.get(), opened, child, childPath, known ? &childStatus : nullptr, batch);
        if (m_wrapper.error())
            break;
    }
    finishBatch(folderFd.get(), batch);
    m_ancestors.pop_back();
    if (m_wrapper.error())
        return;

    folderFd.reset();
    const bool handled = (m_flags & kRecursive) && makeWritable(parentFd, name, &status)
        && renameAndRemove(parentFd, name, status);
    finishEntry(handled, path);
}

// Small regular files join the folder's batch; any other entry lets the batch
// finish first, so that completions are reported in walk order.
void Walk::visitChild(int folderFd, const struct stat &folder, const QByteArray &name, const QString &path, const struct stat *status,
                      Batch &batch)
{
    if (status && joinsBatch(*status) && !isMountPoint(folderFd, folder, name, *status)) {
        if (!batch.hasRoomFor(status->st_size))
            finishBatch(folderFd, batch);
        if (m_wrapper.error())
            return;
        switch (overwriteIntoBatch(folderFd, name, path, *status, batch)) {
        case Joined::Yes:
            if (!batch.hasRoomFor(1))
                finishBatch(folderFd, batch);
            return;
        case Joined::Failed:
            // This file fails alone: the files batched before it are still
            // removed, and reported before it.
            finishBatch(folderFd, batch);
            finishEntry(false, path);
            return;
        case Joined::Stopped:
            return;
        case Joined::No:
            break;
        }
    }
    finishBatch(folderFd, batch);
    if (!m_wrapper.error())
        visit(folderFd, folder, name, path, status);
}

// Immutable and append-only folders cannot lose entries: stop before anything
// inside is touched.
bool Walk::folderIsLocked(int folderFd, const QString &path)
{
    const std::optional<bool> locked = isLockedFolder(folderFd);
    if (!locked) {
        m_wrapper.reportCompletionWithErrorCode(path, SecureRemoverError::GeneralSystemError);
        return true;
    }
    if (*locked) {
        refuse(path, SecureRemoverError::refusal(SecureRemoverError::Refusal::LockedFolder, path));
        return true;
    }
    return false;
}

// Lets the process write a regular file it may not write yet, through a
// descriptor opened without following a link and checked to be the entry the
// walk saw (`seen`; none when its status could not be read), never by name.
bool Walk::makeWritable(int parentFd, const QByteArray &name, const struct stat *seen)
{
    ScopedFd fd(::openat(parentFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || (seen && !sameFile(status, *seen)))
        return false;
    if (!S_ISREG(status.st_mode))
        return true;
    if (::faccessat(fd.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0 || errno != EACCES)
        return true;
    const QByteArray viaProc = "/proc/self/fd/" + QByteArray::number(fd.get());
    return ::chmod(viaProc.constData(), S_IRUSR | S_IWUSR) == 0;
}

// Opens the regular file `name` for writing once it is still the entry the
// walk saw. Links, devices, pipes and sockets carry no data of their own, and
// a file with another name keeps its data for that name: those have nothing
// to overwrite. `status` is the entry as checked; `bufferSize` what one write
// covers.
Walk::Opened Walk::openForOverwrite(int parentFd, const QByteArray &name, const struct stat &seen,
                                    struct stat &status, ScopedFd &fd, std::size_t &bufferSize)
{
    if (::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(status, seen))
        return Opened::Failed;
    std::size_t blockSize = status.st_blksize < 16 ? 512 : static_cast<std::size_t>(status.st_blksize);
    if (!S_ISREG(status.st_mode) || status.st_nlink >= 2 || status.st_size == 0)
        return Opened::NothingToOverwrite;

    // O_NONBLOCK: a pipe put in the file's place must not hang the open.
    fd.reset(systemCalls().openat(parentFd, name.constData(),
                                  O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.valid())
        return Opened::Failed;
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0 || !sameFile(opened, status) || !S_ISREG(opened.st_mode))
        return Opened::Failed;
    if (opened.st_nlink >= 2) {
        status.st_nlink = opened.st_nlink;
        fd.reset();
        return Opened::NothingToOverwrite;
    }

    struct statfs volume;
    if (systemCalls().fstatfs(fd.get(), &volume) == 0) {
        if (volume.f_bsize > 0)
            blockSize = static_cast<std::size_t>(volume.f_bsize);
    } else if (errno != ENOSYS && errno != ENOTSUP) {
        return Opened::Failed;
    }
    status.st_size = opened.st_size;
    bufferSize = chunkSize(static_cast<qint64>(opened.st_size), blockSize, systemCalls().minimumChunk);
    return Opened::Ready;
}

bool Walk::overwriteAndRemove(int parentFd, const QByteArray &name, const QString &path,
                              const struct stat &seen)
{
    struct stat status;
    ScopedFd fd;
    std::size_t bufferSize = 0;
    switch (openForOverwrite(parentFd, name, seen, status, fd, bufferSize)) {
    case Opened::Failed:
        return false;
    case Opened::NothingToOverwrite: {
        const bool removed = renameAndRemove(parentFd, name, status);
        // Its data stays readable under its other name.
        if (removed && S_ISREG(status.st_mode) && status.st_nlink >= 2 && status.st_size > 0)
            m_wrapper.reportUnlinked(path);
        return removed;
    }
    case Opened::Ready:
        break;
    }
    Target target{fd.get(), path, static_cast<qint64>(status.st_size), nullptr, bufferSize, m_flags};
    if (!overwritePasses(target, true))
        return false;
    // Every pass is on the device already; the new length reaches it with
    // the folder's flush after the rename.
    if (systemCalls().ftruncate(fd.get(), 0) != 0)
        return false;
    fd.reset();
    return renameAndRemove(parentFd, name, status);
}

bool Walk::joinsBatch(const struct stat &status) const
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_size > 0
        && status.st_size <= kBatchedFileSize;
}

// Writes every pass of a small file, flushing each but the last, and adds it
// to the batch. A file that turns out to have nothing to overwrite is left to
// the one-at-a-time path (No). Stopped: the batch had to finish first, to free
// descriptors, and failed, so the walk stops before this file.
Walk::Joined Walk::overwriteIntoBatch(int folderFd, const QByteArray &name, const QString &path,
                                      const struct stat &seen, Batch &batch)
{
    if (!makeWritable(folderFd, name, &seen))
        return Joined::Failed;
    struct stat status;
    ScopedFd fd;
    std::size_t bufferSize = 0;
    Opened opened = openForOverwrite(folderFd, name, seen, status, fd, bufferSize);
    if (opened == Opened::Failed && (errno == EMFILE || errno == ENFILE) && !batch.files.empty()) {
        finishBatch(folderFd, batch);
        if (m_wrapper.error())
            return Joined::Stopped;
        opened = openForOverwrite(folderFd, name, seen, status, fd, bufferSize);
    }
    if (opened == Opened::NothingToOverwrite || (opened == Opened::Ready && !joinsBatch(status)))
        return Joined::No;
    if (opened == Opened::Failed)
        return Joined::Failed;

    Target target{fd.get(), path, static_cast<qint64>(status.st_size), nullptr, bufferSize, m_flags};
    if (!overwritePasses(target, false))
        return Joined::Failed;
    // Where a file on its own is checked before its rename: cancelled now, it
    // keeps its name, with its last pass on the device.
    if (cancelled()) {
        settle(fd);
        return Joined::Failed;
    }
    batch.bytes += static_cast<qint64>(status.st_size);
    BatchedFile &file = batch.files.emplace_back();
    file.name = name;
    file.path = path;
    file.seen = status;
    file.fd = std::move(fd);
    return Joined::Yes;
}

// Finishes every file of the batch, whatever happened to the others: the
// last passes are flushed (each file's own flush, issued together after all
// the writes), each file is truncated and renamed once it is checked to be the
// file overwritten, the folder is flushed once, and then each renamed entry is
// checked again and removed. A cancel arriving now does not stop a file whose
// passes are written. Completions are reported in walk order.
void Walk::finishBatch(int folderFd, Batch &batch)
{
    if (batch.files.empty())
        return;
    const bool cancelNoticed = std::exchange(m_cancelNoticed, false);
    flushAll(batch.files);
    for (BatchedFile &file : batch.files) {
        file.failed = file.failed || !truncateFlushed(file.fd.get());
        file.fd.reset();
    }
    bool renamedAny = false;
    for (BatchedFile &file : batch.files) {
        if (file.failed)
            continue;
        file.newName = renameToRandomName(folderFd, file.name, file.seen, file.pinned);
        file.failed = file.newName.isEmpty();
        renamedAny = renamedAny || !file.failed;
    }
    const bool folderFlushed = !renamedAny || flushFolder(folderFd);
    for (BatchedFile &file : batch.files) {
        const bool removed = !file.failed && folderFlushed && removeRenamed(folderFd, file.newName, file.pinned);
        finishEntry(removed, file.path);
    }
    batch.files.clear();
    batch.bytes = 0;
    m_cancelNoticed = cancelNoticed;
}

bool Walk::overwritePasses(Target &target, bool flushLastPass)
{
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char *>(
        std::aligned_alloc(kBufferAlignment, roundUp(target.bufferSize, kBufferAlignment))));
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    target.buffer = buffer.get();
    const auto passes = passesForMode(modeForFlags(target.flags));
    const int passCount = static_cast<int>(passes.size());
    for (int i = 0; i < passCount; ++i) {
        fillBuffer(passes[i], target.buffer, target.bufferSize);
        if (!onePass(target, i + 1, passCount, flushLastPass || i + 1 < passCount))
            return false;
    }
    return true;
}

bool Walk::onePass(Target &target, int passNumber, int passCount, bool flush)
{
    if (cancelled())
        return false;
    overwriteAttributes(target);
    if (!seekToStart(target.fd) || cancelled())
        return false;

    const qint64 size = target.size;
    const auto bufferSize = static_cast<qint64>(target.bufferSize);
    const auto fraction = [&](qint64 written) {
        return (passNumber - 1 + static_cast<double>(written) / static_cast<double>(size)) / passCount;
    };
    qint64 written = 0;
    if (size < bufferSize) {
        m_wrapper.reportProgress(target.path, fraction(0));
    } else {
        do {
            if (!writeAll(target.fd, target.buffer, static_cast<std::size_t>(bufferSize)))
                return false;
            if (cancelled())
                return false;
            written += bufferSize;
            m_wrapper.reportProgress(target.path, fraction(written));
        } while (written < size - bufferSize);
    }
    if (!writeAll(target.fd, target.buffer, static_cast<std::size_t>(size - written)))
        return false;

    if (flush) {
        if (!flushToDevice(target.fd))
            return false;
        // The pass is on the device: its pages need not stay cached.
        ::posix_fadvise(target.fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    return seekToStart(target.fd);
}

void Walk::overwriteAttributes(const Target &target)
{
    std::vector<char> names(256);
    ssize_t length;
    for (;;) {
        length = ::flistxattr(target.fd, names.data(), names.size());
        if (length >= 0)
            break;
        if (errno != ERANGE || names.size() >= kMaxAttributeList)
            return;
        names.resize(names.size() * 2);
    }
    std::vector<unsigned char> value;
    for (ssize_t offset = 0; offset < length;) {
        const char *attribute = names.data() + offset;
        offset += static_cast<ssize_t>(std::strlen(attribute)) + 1;
        const ssize_t valueSize = ::fgetxattr(target.fd, attribute, nullptr, 0);
        if (valueSize <= 0)
            continue;
        value.resize(static_cast<std::size_t>(valueSize));
        for (std::size_t i = 0; i < value.size(); ++i)
            value[i] = target.buffer[i % target.bufferSize];
        ::fsetxattr(target.fd, attribute, value.data(), value.size(), XATTR_REPLACE);
    }
}

bool Walk::renameAndRemove(int parentFd, const QByteArray &name, const struct stat &seen)
{
    if (cancelled())
        return false;
    LUNPinnedItem pinned;
    const QByteArray newName = renameToRandomName(parentFd, name, seen, pinned);
    // The random name reaches the device before the entry goes.
    return !newName.isEmpty() && flushFolder(parentFd) && removeRenamed(parentFd, newName, pinned);
}

// Gives the entry, once checked to be the one seen and held in `pinned`, a
// random name in its folder; answers that name, or an empty one on failure.
// Where the file system cannot rename it (an overlay's lower folder: EXDEV)
// it keeps its name, which is answered.
QByteArray Walk::renameToRandomName(int parentFd, const QByteArray &name, const struct stat &seen,
                                    LUNPinnedItem &pinned)
{
    if (!pinned.pin(parentFd, name, LUNItemIdentity::fromStat(seen)))
        return {};

    for (int attempt = 0; attempt < 64; ++attempt) {
        QByteArray newName = randomName();
        if (systemCalls().renameat2(parentFd, name.constData(), parentFd, newName.constData(), RENAME_NOREPLACE) == 0)
            return checkedRename(parentFd, name, newName, pinned);
        if (errno == EEXIST)
            continue;
        if (errno == EXDEV)
            return name;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // No exclusive rename on this file system: check, then rename.
        struct stat existing;
        if (::fstatat(parentFd, newName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (systemCalls().renameat2(parentFd, name.constData(), parentFd, newName.constData(), 0) != 0)
            return errno == EXDEV ? name : QByteArray();
        return checkedRename(parentFd, name, newName, pinned);
    }
    return {};
}

// After the rename: the new name must hold the entry checked (as it is now:
// on an overlay the rename copies a lower layer's file up). Anything else
// (swapped in between the check and the rename) goes back under its name.
QByteArray Walk::checkedRename(int parentFd, const QByteArray &name, const QByteArray &newName,
                               const LUNPinnedItem &pinned)
{
    if (pinned.at(parentFd, newName))
        return newName;
    systemCalls().renameat2(parentFd, newName.constData(), parentFd, name.constData(), RENAME_NOREPLACE);
    return {};
}

// Removes the renamed entry once it is checked to be still the one held.
bool Walk::removeRenamed(int parentFd, const QByteArray &newName, const LUNPinnedItem &pinned)
{
    const std::optional<LUNItemIdentity> renamed = pinned.at(parentFd, newName);
    if (!renamed)
        return false;
    return systemCalls().unlinkat(parentFd, newName.constData(), renamed->type == S_IFDIR ? AT_REMOVEDIR : 0) == 0;
}

} // namespace

} // namespace srm
