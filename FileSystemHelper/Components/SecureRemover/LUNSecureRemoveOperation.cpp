#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemoveOperation.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"
#include "FileSystemHelper/Components/ServerComponents/LUNFileWalks.h"
#include "FileSystemHelper/Components/ServerComponents/LUNSafeFolder.h"
#include "FileSystemHelper/Components/ServerComponents/ScopedFd.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Folders below this depth are not measured (the engine does not enter them).
constexpr size_t kMaximumSizeDepth = 256;
// A partial removal's error names this many of the entries it took.
constexpr qint64 kRemovedPathsNamed = 20;

} // namespace

LUNSecureRemoveOperation::LUNSecureRemoveOperation(QString path, uint secureLevel, Callback callback,
                                                   LUNSecureRemoveOperationDelegate *delegate,
                                                   std::optional<tw::ListedEntry> listed)
    : m_path(std::move(path)), m_secureLevel(secureLevel), m_callback(std::move(callback)),
      m_delegate(delegate), m_listed(std::move(listed))
{
}

LUNSecureRemoveOperation::~LUNSecureRemoveOperation() = default;

int LUNSecureRemoveOperation::engineLevelForSecureLevel(uint secureLevel)
{
    switch (secureLevel) {
    case 0:
        return 0;
    case 1:
        return 2;
    default:
        return 4;
    }
}

void LUNSecureRemoveOperation::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    // Reach the engine at once, not only at the next progress report: a folder
    // of empty files or links reports none.
    std::lock_guard lock(m_wrapperMutex);
    if (m_wrapper)
        m_wrapper->setCancelled(true);
}

void LUNSecureRemoveOperation::main()
{
    if (isCancelled()) {
        removeOperationDidFinishWithError(SecureRemoverError::errorWithCode(SecureRemoverError::Canceled));
        return;
    }
    removeWithSecureLevel(engineLevelForSecureLevel(m_secureLevel));
}

void LUNSecureRemoveOperation::removeWithSecureLevel(int engineLevel)
{
    LUNSRMWrapper *wrapper;
    {
        std::lock_guard lock(m_wrapperMutex);
        m_wrapper = std::make_unique<LUNSRMWrapper>();
        m_wrapper->setCancelled(isCancelled());
        if (m_listed)
            m_wrapper->setListedEntry(*m_listed);
        wrapper = m_wrapper.get();
    }
    qint64 total = 0;
    qint64 completed = 0;
    tw::OptionalError error;
    // The engine writes a batch of small files before it removes them: a file
    // whose writing has ended counts as done while it waits for its removal,
    // so that the progress never goes back.
    QString writing;
    QSet<QString> waiting;
    qint64 waitingSize = 0;
    // What is gone, for a removal that ends in an error after taking part.
    qint64 removedCount = 0;
    quint64 removedBytes = 0;
    QStringList firstRemoved;

    wrapper->removeItems(
        {m_path}, engineLevel,
        [&](const QString &item, double fraction) {
            if (isCancelled())
                wrapper->setCancelled(true);
            if (item != writing && !writing.isEmpty()) {
                waiting.insert(writing);
                waitingSize += sizeForPath(writing);
            }
            writing = item;
            handleProgress(fraction, item, completed + waitingSize, total);
        },
        [&](const QString &item, const tw::OptionalError &itemError) {
            if (item == writing)
                writing.clear();
            else if (waiting.remove(item))
                waitingSize -= sizeForPath(item);
            completed += sizeForPath(item);
            error = itemError;
            // Gone now, and there before: finished cleanly, or a file the
            // size count met (a path that never existed is not "removed").
            struct stat gone;
            if ((!itemError || m_sizes.contains(item))
                && ::lstat(QFile::encodeName(item).constData(), &gone) != 0 && errno == ENOENT) {
                // The path's own entry in the sizes is the sum of all below it.
                if (item != m_path)
                    removedBytes += quint64(std::max<qint64>(sizeForPath(item), 0));
                if (++removedCount <= kRemovedPathsNamed)
                    firstRemoved.append(item);
            }
        },
        [&](const QString &) {
            // Measured only once the engine has checked the entry: "/", an
            // item the system protects and a mount point are refused before
            // anything below them is read.
            createSizesDictionary();
            total = totalSize();
        });

    // A chosen folder holding what was made or changed since the user was
    // shown it stays, with that, and says so as every removal with a listing
    // does; the rest of it is gone.
    const tw::RemovalOutcome &keptInside = wrapper->keptInside();
    if (!error && keptInside.keptAnything())
        error = SecureRemoverError::refusal(SecureRemoverError::Refusal::HoldsWhatStays, m_path,
                                            keptInside.keptDescription());
    // A cancellation keeps its own words (clients recognise it by them);
    // any other failure after part was removed says what is gone.
    if (error && removedCount > 0
        && error->localizedDescription != SecureRemoverError::descriptionForCode(SecureRemoverError::Canceled).value_or(QString()))
        error = LUNFileWalks::partlyRemoved(*error, {removedCount, firstRemoved});
    using NotOverwritten = LUNSRMWrapper::NotOverwritten;
    const auto &link = wrapper->notOverwritten(NotOverwritten::Link);
    const auto &nowLink = wrapper->notOverwritten(NotOverwritten::NowLink);
    const auto &onFileSystem = wrapper->notOverwritten(NotOverwritten::FileSystem);
    const auto &writtenMeanwhile = wrapper->notOverwritten(NotOverwritten::WrittenMeanwhile);
    QStringList notes{
        SecureRemoverError::unlinkedNote(m_path, wrapper->unlinked().count, wrapper->unlinked().firstPaths),
        SecureRemoverError::fileSystemNote(m_path, wrapper->fileSystem(), onFileSystem.count, onFileSystem.firstPaths),
        SecureRemoverError::writtenMeanwhileNote(m_path, writtenMeanwhile.count, writtenMeanwhile.firstPaths),
        link.count > 0 || nowLink.count > 0 ? SecureRemoverError::linkNote(m_path, nowLink.count > 0) : QString(),
    };
    notes.removeAll(QString());
    m_note = notes.join(QLatin1Char(' '));
    if (m_listed) {
        tw::RemovalOutcome outcome = keptInside;
        if (const auto &why = wrapper->stayed()) {
            outcome.refused = true;
            outcome.keep(m_path, *why);
        } else if (keptInside.keptAnything()) {
            outcome.removedCount = removedCount;
            outcome.removedBytes = removedBytes;
        } else if (!error) {
            outcome.remove(quint64(std::max<qint64>(total, 0)));
        }
        m_outcome = outcome;
    }

    if (total <= 0)
        m_progress.store(1.0, std::memory_order_relaxed);
    removeOperationDidFinishWithError(error);
}

void LUNSecureRemoveOperation::createSizesDictionary()
{
    // A cancel stops the count at once; the engine then stops at its first check.
    m_sizes = sizeDictionaryForPath(m_path, [this] { return isCancelled(); }).value_or(SizesDictionary());
}

std::optional<LUNSecureRemoveOperation::SizesDictionary>
LUNSecureRemoveOperation::sizeDictionaryForPath(const QString &path, const std::function<bool()> &stop)
{
    const QString root = withoutTrailingSlashes(path);
    // Looked at from its folder, opened as the engine opens it: a link a
    // user puts on the way is not followed to what they cannot read.
    const QByteArray encoded = QFile::encodeName(root);
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray name = encoded.mid(slash + 1);
    const QByteArray parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : encoded.left(slash));
    const ScopedFd parentFd(parent.startsWith('/') ? LUNSafeFolder::open(parent)
                                                   : ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (name.isEmpty() || !parentFd.valid()
        || ::fstatat(parentFd.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    SizesDictionary sizes;
    qint64 total = S_ISREG(status.st_mode) ? static_cast<qint64>(status.st_size) : 0;
    if (S_ISDIR(status.st_mode)) {
        // Descriptor-relative, links not followed, no deeper than the engine
        // goes (a user can make a tree far deeper than any path), and never
        // into a mount point: the engine leaves those alone, and one the
        // table names is not even looked at (a mount that does not answer
        // would hold the count, and the removal's worker, for ever).
        struct Level {
            DIR *dir;
            struct stat status;
            QString path;
        };
        std::vector<Level> stack; // one open folder per level, at most kMaximumSizeDepth
        LUNFileWalks::WalkMounts mounts;
        auto enter = [&stack](int fd, const QByteArray &name, const QString &path, const struct stat &seen) {
            if (fd < 0)
                return;
            // Only the folder looked at: one put in its place since is not counted.
            struct stat opened {};
            const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
            DIR *dir = same ? ::fdopendir(fd) : nullptr;
            if (!dir) {
                ::close(fd);
                return;
            }
            stack.push_back({dir, opened, path});
            LUNFileWalks::step("counted", ::dirfd(dir), name);
        };
        enter(::openat(parentFd.get(), name.constData(), LUNFileWalks::kFolderFlags), name, root, status);
        while (!stack.empty()) {
            if (stop && stop())
                break;
            Level &folder = stack.back();
            const dirent *entry = ::readdir(folder.dir);
            if (!entry) {
                ::closedir(folder.dir);
                stack.pop_back();
                continue;
            }
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const int folderFd = ::dirfd(folder.dir);
            if (mounts.namesMountPoint(folderFd, name))
                continue;
            struct stat child;
            if (::fstatat(folderFd, name.constData(), &child, AT_SYMLINK_NOFOLLOW) != 0
                || mounts.isMountPoint(folderFd, name, folder.status, child))
                continue;
            const QString item = folder.path + QLatin1Char('/') + QFile::decodeName(name);
            if (S_ISREG(child.st_mode)) {
                sizes.insert(item, static_cast<qint64>(child.st_size));
                total += static_cast<qint64>(child.st_size);
            } else if (S_ISDIR(child.st_mode) && stack.size() < kMaximumSizeDepth) {
                enter(::openat(folderFd, name.constData(), LUNFileWalks::kFolderFlags), name, item, child);
            }
        }
        for (const Level &level : stack)
            ::closedir(level.dir);
    }
    sizes.insert(root, total);
    return sizes;
}

qint64 LUNSecureRemoveOperation::sizeForPath(const QString &path) const
{
    return m_sizes.value(withoutTrailingSlashes(path), 0);
}

void LUNSecureRemoveOperation::handleProgress(double fraction, const QString &item, qint64 completedSize,
                                              qint64 totalSize)
{
    if (totalSize <= 0)
        return;
    const double done = static_cast<double>(sizeForPath(item)) * fraction + static_cast<double>(completedSize);
    m_progress.store(done / static_cast<double>(totalSize), std::memory_order_relaxed);
}

void LUNSecureRemoveOperation::removeOperationDidFinishWithError(const tw::OptionalError &error)
{
    if (m_delegate)
        m_delegate->removeOperationDidFinish(this, error);
}
