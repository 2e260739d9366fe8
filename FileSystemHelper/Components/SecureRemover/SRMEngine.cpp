#include "FileSystemHelper/Components/SecureRemover/SRMEngine.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/SRMSystemCalls.h"
#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"
#include "FileSystemHelper/Components/ServerComponents/LUNFileWalks.h"
#include "FileSystemHelper/Components/ServerComponents/LUNPinnedItem.h"
#include "FileSystemHelper/Components/ServerComponents/LUNSafeFolder.h"
#include "FileSystemHelper/Components/ServerComponents/ScopedFd.h"
#include "Platform/Foundation/SystemProtection.h"
#include "Platform/Hardware/Volumes.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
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

bool writeAll(int fd, const unsigned char *data, std::size_t count);

// A stretch of a file [start, end) that holds data.
struct Range {
    off_t start;
    off_t end;
};

// The stretches of the file below `size` that hold data (SEEK_DATA,
// SEEK_HOLE): a hole holds nothing and takes no room, so it is never
// written. Where the file system cannot tell, the whole file; nothing on a
// failure, with errno set.
std::optional<std::vector<Range>> dataRanges(int fd, off_t size)
{
    std::vector<Range> ranges;
    for (off_t at = 0; at < size;) {
        const off_t start = ::lseek(fd, at, SEEK_DATA);
        if (start < 0) {
            if (errno == ENXIO)
                break;
            if (errno == EINVAL && at == 0)
                return std::vector<Range>{{0, size}};
            return std::nullopt;
        }
        if (start >= size)
            break;
        const off_t end = ::lseek(fd, start, SEEK_HOLE);
        if (end < 0)
            return std::nullopt;
        ranges.push_back({start, std::min(end, size)});
        at = ranges.back().end;
    }
    return ranges;
}

// After an overwrite ran out of room: every stretch that holds data now but
// was a hole when the round began (`before`, below `size`) is made a hole
// again, so the volume gets back whatever the overwrite took.
void giveBack(int fd, const std::vector<Range> &before, off_t size)
{
    const auto punch = [fd](off_t from, off_t to) {
        if (to > from)
            ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from);
    };
    const auto now = dataRanges(fd, size);
    if (!now)
        return;
    for (const Range &range : *now) {
        off_t at = range.start;
        for (const Range &kept : before) {
            if (kept.end <= at)
                continue;
            if (kept.start >= range.end)
                break;
            punch(at, kept.start);
            at = std::max(at, kept.end);
        }
        punch(at, range.end);
    }
}

// File systems on which writing a file does not reach the data it holds:
// an overlay writes a copy of a lower layer's file into the upper layer, and
// the copy-on-write ones (btrfs, ZFS, bcachefs) write new blocks and keep the
// old ones. Their name as the notes give it, or nothing for any other.
std::optional<QString> fileSystemNotReached(const struct statfs &volume)
{
    switch (static_cast<unsigned long>(volume.f_type)) {
    case 0x794c7630UL: // overlayfs
        return SecureRemoverError::kOverlay;
    case 0x9123683eUL:
        return QStringLiteral("btrfs");
    case 0x2fc12fc1UL:
        return QStringLiteral("ZFS");
    case 0xca451a4eUL:
        return QStringLiteral("bcachefs");
    default:
        return std::nullopt;
    }
}

// A file is overwritten in rounds of every pass while it changes under the
// passes (a program still writing to it), at most this many.
constexpr int kRounds = 4;

// The file being overwritten. `bufferSize` is what one write covers.
struct Target {
    int fd = -1;
    QString path;
    std::size_t bufferSize = 0;
    quint32 flags = 0;
    unsigned char *buffer = nullptr; // during a round
    off_t size = 0; // when the round began
    std::vector<Range> ranges; // its data when the round began
    qint64 dataBytes = 0;
    struct stat afterWrites {}; // as the round's last write left it
    int rounds = 0;
    bool complete = true; // false: still changing after the last round
};

// Writes one pass's buffer over the file's data, range after range, as if
// they were one stream.
class DataWriter {
public:
    explicit DataWriter(const Target &target) : m_target(target) {}

    bool write(qint64 count);

private:
    const Target &m_target;
    std::size_t m_index = 0;
    off_t m_at = 0;
    bool m_positioned = false;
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
    Target target;
    QByteArray newName; // once renamed
    LUNPinnedItem pinned; // from the rename on
    bool putBack = false; // another entry stood under its name, and went back there
    bool failed = false;
    tw::OptionalError error; // why it failed, when more than "unable to remove"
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
    // What the folder open as folderFd holds now that was not among the
    // entries read and handled (`stayed`: read, and staying): each stays,
    // named. True when anything does.
    bool keepWhatWasMadeMeanwhile(int folderFd, const QString &path, const QSet<QByteArray> &stayed);
    enum class FolderRemoval { Removed, Kept, Failed };
    FolderRemoval removeEmptiedFolder(int parentFd, const QByteArray &name, const QString &path,
                                      const struct stat &seen, int folderFd, const QSet<QByteArray> &stayed);
    bool renameBack(int parentFd, const QByteArray &newName, const QByteArray &name);
    // Reports the entry as left alone for that reason (unless the removal
    // has failed already, whose first error stands).
    void refuse(const QString &path, const tw::Error &why);
    bool folderIsLocked(int folderFd, const QString &path);
    bool makeWritable(int parentFd, const QByteArray &name, const struct stat *seen);
    // NotReached: a file whose file system writes elsewhere than its data.
    enum class Opened { Ready, NothingToOverwrite, NotReached, Failed };
    Opened openForOverwrite(int parentFd, const QByteArray &name, const struct stat &seen, struct stat &status,
                            ScopedFd &fd, std::size_t &bufferSize);
    bool overwriteAndRemove(int parentFd, const QByteArray &name, const QString &path,
                            const struct stat &seen);
    bool joinsBatch(const struct stat &status) const;
    enum class Joined { Yes, No, Failed, Stopped };
    Joined overwriteIntoBatch(int folderFd, const QByteArray &name, const QString &path, const struct stat &seen,
                              Batch &batch);
    void finishBatch(int folderFd, Batch &batch);
    bool overwriteRound(Target &target, bool flushLastPass);
    bool overwriteUntilStill(Target &target);
    bool onePass(Target &target, int passNumber, int passCount, bool flush);
    bool removeInPlace(int parentFd, const QByteArray &name, const struct stat &seen);
    void overwriteAttributes(const Target &target);
    // after: the entry as it stands once unlinked (read on a descriptor held across the unlink).
    bool renameAndRemove(int parentFd, const QByteArray &name, const struct stat &seen, struct stat *after = nullptr);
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
    // The entry being handled was not the one judged when it was renamed
    // out of reach: what stood there went back under its name.
    bool m_putBack = false;
    QSet<QByteArray> m_putBackNames; // of the folder being walked, batched ones
    // Why the entry being handled failed, when there is more to say than
    // "unable to remove" (its volume is full).
    tw::OptionalError m_entryError;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
    // Inside a path the user was shown, as it is now: how each entry the walk
    // meets is judged (only what the listing took goes).
    std::optional<LUNFileWalks::InsideVerdicts> m_inside;
    // The names the walk unlinked (and reported as keeping their data
    // elsewhere) of each file that had others.
    QHash<std::pair<dev_t, ino_t>, QStringList> m_unlinkedNames;
};

bool DataWriter::write(qint64 count)
{
    while (count > 0 && m_index < m_target.ranges.size()) {
        const Range &range = m_target.ranges[m_index];
        if (!m_positioned) {
            if (::lseek(m_target.fd, range.start, SEEK_SET) != range.start)
                return false;
            m_at = range.start;
            m_positioned = true;
        }
        const qint64 part = std::min<qint64>(count, range.end - m_at);
        if (!writeAll(m_target.fd, m_target.buffer, static_cast<std::size_t>(part)))
            return false;
        m_at += part;
        count -= part;
        if (m_at >= range.end) {
            ++m_index;
            m_positioned = false;
        }
    }
    return true;
}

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
    // Only what the user was shown: a link that stands where a file or
    // folder was listed is removed as the link it is; anything else that
    // changed since is left.
    bool nowLink = false;
    if (const tw::ListedEntry *listed = m_wrapper.listedEntry(path)) {
        const tw::EntryVerdict verdict = tw::verdict(listed->identity, tw::EntryIdentity::at(parentFd.get(), name.constData(), listed->identity));
        switch (verdict) {
        case tw::EntryVerdict::Same:
            m_inside.emplace(*listed);
            break;
        case tw::EntryVerdict::NowLink:
            nowLink = true;
            break;
        default:
            m_wrapper.setStayed(verdict);
            m_wrapper.reportCompletionWithError(
                path, SecureRemoverError::refusal(Refusal::ChangedSinceListed, path, tw::verdictReason(verdict)));
            return;
        }
    }
    m_wrapper.reportStart(path);
    visit(parentFd.get(), folder, name, path, &status);
    if (S_ISLNK(status.st_mode) && !m_wrapper.error())
        m_wrapper.reportNotOverwritten(nowLink ? LUNSRMWrapper::NotOverwritten::NowLink
                                               : LUNSRMWrapper::NotOverwritten::Link,
                                       path);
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
    // Another entry than the one judged stood under the name when it was
    // taken out of reach: it went back and stays, named, like anything else
    // made or changed since the list showed the path.
    if (!handled && std::exchange(m_putBack, false)) {
        m_entryError.reset();
        if (!m_ancestors.empty()) {
            m_wrapper.keepInside(path, tw::EntryVerdict::Replaced);
            return;
        }
        m_wrapper.setStayed(tw::EntryVerdict::Replaced);
        m_wrapper.reportCompletionWithError(
            path, SecureRemoverError::refusal(SecureRemoverError::Refusal::ChangedSinceListed, path,
                                              tw::verdictReason(tw::EntryVerdict::Replaced)));
        return;
    }
    const tw::OptionalError why = std::exchange(m_entryError, std::nullopt);
    if (!handled) {
        if (std::exchange(m_cancelNoticed, false))
            m_wrapper.setErrorWithCode(SecureRemoverError::Canceled);
        if (why && !m_wrapper.error()) {
            m_wrapper.reportCompletionWithError(path, why);
            return;
        }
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

    // What the folder holds of its own first, its folders after.
    int listError = 0;
    const std::vector<QByteArray> children = LUNFileWalks::entriesFoldersLast(folderFd.get(), listError);
    if (listError && children.empty()) {
        finishEntry(false, path);
        return;
    }

    m_ancestors.push_back(identity);
    const qint64 keptBefore = m_wrapper.keptInside().keptCount;
    // The entries read that stay (each kept, or a folder holding what is).
    QSet<QByteArray> stayed;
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
        const qint64 keptNow = m_wrapper.keptInside().keptCount;
        visitChild(folderFd.get(), opened, child, childPath, known ? &childStatus : nullptr, batch);
        if (m_wrapper.keptInside().keptCount > keptNow)
            stayed.insert(child);
        if (m_wrapper.error())
            break;
    }
    finishBatch(folderFd.get(), batch);
    m_ancestors.pop_back();
    // Batched files that went back under their names are named already.
    stayed.unite(std::exchange(m_putBackNames, {}));
    if (m_wrapper.error())
        return;
    // The folder goes only when everything in it went. What was made in it
    // since it was read (by a program still writing there) was never
    // looked at: it stays, named, like what was made since the list showed
    // the folder. A folder holding what stays stays too, under its own
    // name, unnamed: what it holds is named.
    keepWhatWasMadeMeanwhile(folderFd.get(), path, stayed);
    if (m_wrapper.keptInside().keptCount > keptBefore)
        return;

    if (!(m_flags & kRecursive) || !makeWritable(parentFd, name, &status)) {
        finishEntry(false, path);
        return;
    }
    switch (removeEmptiedFolder(parentFd, name, path, status, folderFd.get(), stayed)) {
    case FolderRemoval::Removed:
        finishEntry(true, path);
        return;
    case FolderRemoval::Kept:
        return;
    case FolderRemoval::Failed:
        finishEntry(false, path);
        return;
    }
}

bool Walk::keepWhatWasMadeMeanwhile(int folderFd, const QString &path, const QSet<QByteArray> &stayed)
{
    int error = 0;
    // The walk read the folder through this descriptor to its end.
    ::lseek(folderFd, 0, SEEK_SET);
    bool kept = false;
    for (const QByteArray &entry : LUNFileWalks::entriesOf(folderFd, error)) {
        if (stayed.contains(entry))
            continue;
        // As the listing judges it where there is one; made meanwhile in any case.
        tw::EntryVerdict why = m_inside ? m_inside->at(folderFd, entry) : tw::EntryVerdict::MadeSince;
        if (why == tw::EntryVerdict::Same)
            why = tw::EntryVerdict::MadeSince;
        m_wrapper.keepInside(path + QLatin1Char('/') + QFile::decodeName(entry), why);
        kept = true;
    }
    return kept;
}

// A folder whose entries all went gets a random name and is removed. Nothing
// can be made in it under its own name from the rename on; what a program
// made in it just before the rename (or through a descriptor) keeps it: it
// takes its own name back at once, and what it holds stays, named. A folder
// is never left under a random name, but when that name of its own was taken
// in the moment it was away: the error then says where it is.
Walk::FolderRemoval Walk::removeEmptiedFolder(int parentFd, const QByteArray &name, const QString &path,
                                              const struct stat &seen, int folderFd, const QSet<QByteArray> &stayed)
{
    if (cancelled())
        return FolderRemoval::Failed;
    LUNPinnedItem pinned;
    const QByteArray newName = renameToRandomName(parentFd, name, seen, pinned);
    if (newName.isEmpty())
        return FolderRemoval::Failed;
    LUNFileWalks::step("renamed", parentFd, newName);
    int error = 0;
    ::lseek(folderFd, 0, SEEK_SET);
    const bool empty = LUNFileWalks::entriesOf(folderFd, error).empty() && error == 0;
    // The random name reaches the device before the entry goes.
    if (empty && flushFolder(parentFd) && removeRenamed(parentFd, newName, pinned))
        return FolderRemoval::Removed;
    if (newName != name && !renameBack(parentFd, newName, name)) {
        m_entryError = SecureRemoverError::refusal(SecureRemoverError::Refusal::LeftRenamed, path,
                                                   QFile::decodeName(newName));
        qWarning("%s", qPrintable(m_entryError->localizedDescription));
        return FolderRemoval::Failed;
    }
    return keepWhatWasMadeMeanwhile(folderFd, path, stayed) ? FolderRemoval::Kept : FolderRemoval::Failed;
}

// Gives an entry its own name back, replacing nothing.
bool Walk::renameBack(int parentFd, const QByteArray &newName, const QByteArray &name)
{
    if (systemCalls().renameat2(parentFd, newName.constData(), parentFd, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat taken;
    return ::fstatat(parentFd, name.constData(), &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
        && systemCalls().renameat2(parentFd, newName.constData(), parentFd, name.constData(), 0) == 0;
}

// Small regular files join the folder's batch; any other entry lets the batch
// finish first, so that completions are reported in walk order.
void Walk::visitChild(int folderFd, const struct stat &folder, const QByteArray &name, const QString &path, const struct stat *status,
                      Batch &batch)
{
    // Made or changed since the user was shown the path: left as it is.
    if (status && m_inside) {
        const tw::EntryVerdict verdict = m_inside->at(folderFd, name);
        if (verdict != tw::EntryVerdict::Same) {
            m_wrapper.keepInside(path, verdict);
            return;
        }
    }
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
        case Joined::Failed: {
            // This file fails alone: the files batched before it are still
            // removed, and reported before it.
            const tw::OptionalError why = std::exchange(m_entryError, std::nullopt);
            finishBatch(folderFd, batch);
            m_entryError = why;
            finishEntry(false, path);
            return;
        }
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
    // Looked at before the file is opened for writing: on an overlay that
    // alone copies a lower layer's file up. A file is on its folder's volume
    // (mount points are never entered).
    struct statfs volume;
    if (systemCalls().fstatfs(parentFd, &volume) == 0) {
        if (const auto fileSystem = fileSystemNotReached(volume)) {
            m_wrapper.setFileSystem(*fileSystem);
            return Opened::NotReached;
        }
        if (volume.f_bsize > 0)
            blockSize = static_cast<std::size_t>(volume.f_bsize);
    } else if (errno != ENOSYS && errno != ENOTSUP) {
        return Opened::Failed;
    }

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
    status.st_size = opened.st_size;
    bufferSize = chunkSize(static_cast<qint64>(opened.st_size), blockSize, systemCalls().minimumChunk);
    // The last name of a file whose other names the walk unlinked: its data
    // is overwritten now, so it can be read under none of them.
    for (const QString &other : m_unlinkedNames.take({opened.st_dev, opened.st_ino}))
        m_wrapper.retractUnlinked(other);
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
        const bool otherNames = S_ISREG(status.st_mode) && status.st_nlink >= 2;
        const std::optional<quint32> generation =
            otherNames ? LUNFileWalks::generationAt(parentFd, name, status) : std::nullopt;
        struct stat after {};
        const bool removed = renameAndRemove(parentFd, name, status, &after);
        if (removed && m_inside && otherNames)
            m_inside->unlinked(after, generation);
        // Its data stays readable under its other names while it has any; a
        // later name of it that the walk overwrites takes the note back.
        if (removed && otherNames && after.st_nlink > 0 && status.st_size > 0) {
            m_wrapper.reportUnlinked(path);
            m_unlinkedNames[{status.st_dev, status.st_ino}].append(path);
        }
        return removed;
    }
    case Opened::NotReached: {
        // Its data stays readable where the file system keeps it.
        const bool removed = m_wrapper.fileSystem() == SecureRemoverError::kOverlay
            ? removeInPlace(parentFd, name, status)
            : renameAndRemove(parentFd, name, status);
        if (removed)
            m_wrapper.reportNotOverwritten(LUNSRMWrapper::NotOverwritten::FileSystem, path);
        return removed;
    }
    case Opened::Ready:
        break;
    }
    Target target;
    target.fd = fd.get();
    target.path = path;
    target.bufferSize = bufferSize;
    target.flags = m_flags;
    if (!overwriteRound(target, true) || !overwriteUntilStill(target))
        return false;
    // Every pass is on the device already; the new length reaches it with
    // the folder's flush after the rename.
    if (systemCalls().ftruncate(fd.get(), 0) != 0)
        return false;
    fd.reset();
    const bool removed = renameAndRemove(parentFd, name, status);
    if (removed && !target.complete)
        m_wrapper.reportNotOverwritten(LUNSRMWrapper::NotOverwritten::WrittenMeanwhile, path);
    return removed;
}

// Removes an entry under its own name, once it is checked to be the one
// seen: on an overlay a rename would copy a lower layer's file up (all of its
// data, into the upper layer's room) and hide nothing, since the lower layer
// keeps the name.
bool Walk::removeInPlace(int parentFd, const QByteArray &name, const struct stat &seen)
{
    if (cancelled())
        return false;
    LUNPinnedItem pinned;
    return pinned.pin(parentFd, name, LUNItemIdentity::fromStat(seen)) && removeRenamed(parentFd, name, pinned);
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
    if (opened == Opened::NothingToOverwrite || opened == Opened::NotReached
        || (opened == Opened::Ready && !joinsBatch(status)))
        return Joined::No;
    if (opened == Opened::Failed)
        return Joined::Failed;

    Target target;
    target.fd = fd.get();
    target.path = path;
    target.bufferSize = bufferSize;
    target.flags = m_flags;
    // A file that grew or shrank under its passes gets another round at
    // once; one written to while its last pass is flushed, in finishBatch.
    do {
        if (!overwriteRound(target, false))
            return Joined::Failed;
    } while (target.afterWrites.st_size != target.size && target.rounds < kRounds);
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
    file.target = std::move(target);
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
        // Written to since its last write: rounds of its own, each flushed.
        if (!file.failed && !overwriteUntilStill(file.target)) {
            file.failed = true;
            file.error = std::exchange(m_entryError, std::nullopt);
        }
        file.failed = file.failed || !truncateFlushed(file.fd.get());
        file.fd.reset();
    }
    bool renamedAny = false;
    for (BatchedFile &file : batch.files) {
        if (file.failed)
            continue;
        file.newName = renameToRandomName(folderFd, file.name, file.seen, file.pinned);
        file.failed = file.newName.isEmpty();
        file.putBack = std::exchange(m_putBack, false);
        renamedAny = renamedAny || !file.failed;
    }
    const bool folderFlushed = !renamedAny || flushFolder(folderFd);
    for (BatchedFile &file : batch.files) {
        const bool removed = !file.failed && folderFlushed && removeRenamed(folderFd, file.newName, file.pinned);
        if (removed && !file.target.complete)
            m_wrapper.reportNotOverwritten(LUNSRMWrapper::NotOverwritten::WrittenMeanwhile, file.path);
        m_entryError = file.error;
        if (file.putBack) {
            m_putBack = true;
            m_putBackNames.insert(file.name);
        }
        finishEntry(removed, file.path);
    }
    batch.files.clear();
    batch.bytes = 0;
    m_cancelNoticed = cancelNoticed;
}

// One round: every pass over the data the file holds as the round begins.
// A pass that runs out of room gives back what it took and fails the file
// with the volume's name.
bool Walk::overwriteRound(Target &target, bool flushLastPass)
{
    struct stat now;
    if (::fstat(target.fd, &now) != 0)
        return false;
    auto ranges = dataRanges(target.fd, now.st_size);
    if (!ranges)
        return false;
    target.size = now.st_size;
    target.ranges = std::move(*ranges);
    target.dataBytes = 0;
    for (const Range &range : target.ranges)
        target.dataBytes += range.end - range.start;
    ++target.rounds;

    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char *>(
        std::aligned_alloc(kBufferAlignment, roundUp(target.bufferSize, kBufferAlignment))));
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    target.buffer = buffer.get();
    const auto passes = passesForMode(modeForFlags(target.flags));
    const int passCount = static_cast<int>(passes.size());
    bool done = true;
    for (int i = 0; i < passCount && done; ++i) {
        fillBuffer(passes[i], target.buffer, target.bufferSize);
        done = onePass(target, i + 1, passCount, flushLastPass || i + 1 < passCount);
    }
    if (!done && errno == ENOSPC && !m_cancelNoticed) {
        giveBack(target.fd, target.ranges, target.size);
        QString volume = tw::mountPointOf(target.fd);
        if (volume.isEmpty())
            volume = target.path;
        m_entryError = SecureRemoverError::refusal(SecureRemoverError::Refusal::VolumeFull, target.path, volume);
    }
    target.buffer = nullptr;
    return done;
}

// More rounds, each flushed, while the file is not as the last round left
// it (its size when the round began, its size and modification time after
// its last write); after kRounds in all, it is left as not complete.
bool Walk::overwriteUntilStill(Target &target)
{
    for (;;) {
        struct stat now;
        if (::fstat(target.fd, &now) != 0)
            return false;
        const bool still = now.st_size == target.size && now.st_size == target.afterWrites.st_size
            && now.st_mtim.tv_sec == target.afterWrites.st_mtim.tv_sec
            && now.st_mtim.tv_nsec == target.afterWrites.st_mtim.tv_nsec;
        if (still)
            return true;
        if (target.rounds >= kRounds) {
            target.complete = false;
            return true;
        }
        if (!overwriteRound(target, true))
            return false;
    }
}

bool Walk::onePass(Target &target, int passNumber, int passCount, bool flush)
{
    if (cancelled())
        return false;
    overwriteAttributes(target);
    if (cancelled())
        return false;

    // Progress is told in the first round only, so that it never goes back.
    const qint64 total = target.dataBytes;
    const auto bufferSize = static_cast<qint64>(target.bufferSize);
    const auto progress = [&](qint64 written) {
        if (target.rounds == 1)
            m_wrapper.reportProgress(target.path,
                                     (passNumber - 1 + (total > 0 ? double(written) / double(total) : 0.0)) / passCount);
    };
    DataWriter writer(target);
    qint64 written = 0;
    if (total < bufferSize) {
        progress(0);
    } else {
        do {
            if (!writer.write(bufferSize))
                return false;
            if (cancelled())
                return false;
            written += bufferSize;
            progress(written);
        } while (written < total - bufferSize);
    }
    if (!writer.write(total - written))
        return false;
    if (passNumber == passCount && ::fstat(target.fd, &target.afterWrites) != 0)
        return false;

    if (flush) {
        if (!flushToDevice(target.fd))
            return false;
        // The pass is on the device: its pages need not stay cached.
        ::posix_fadvise(target.fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    return true;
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

bool Walk::renameAndRemove(int parentFd, const QByteArray &name, const struct stat &seen, struct stat *after)
{
    if (cancelled())
        return false;
    LUNPinnedItem pinned;
    const QByteArray newName = renameToRandomName(parentFd, name, seen, pinned);
    // The random name reaches the device before the entry goes.
    const bool removed = !newName.isEmpty() && flushFolder(parentFd) && removeRenamed(parentFd, newName, pinned);
    if (removed && after && ::fstat(pinned.fd.get(), after) != 0)
        *after = {};
    return removed;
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
    m_putBack = true;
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
