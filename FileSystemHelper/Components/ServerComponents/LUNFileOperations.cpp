#include "LUNFileOperations.h"

#include "LUNCopyJournal.h"
#include "LUNRestoreRecords.h"
#include "LUNSafeFolder.h"
#include "Platform/Foundation/SystemProtection.h"
#include "ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LUNFileOperations {
namespace {

using tw::Error;
using tw::OptionalError;

// An absolute path split into its folder and last component; false for a
// relative path or one without a last component ("/", "/..").
bool splitPath(const QByteArray &path, QByteArray &folder, QByteArray &name)
{
    if (!path.startsWith('/') || path.contains('\0'))
        return false;
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    if (parts.isEmpty())
        return false;
    name = parts.takeLast();
    folder = "/" + parts.join('/');
    return true;
}

QString join(const QString &base, const char *name)
{
    return base + QLatin1Char('/') + QFile::decodeName(name);
}

Error protectedItem(const QString &path)
{
    return Error(tw::kPOSIXErrorDomain, EPERM, tw::SystemProtection::protectedItemDescription(path));
}

// Whether a destination may be written: neither the entry itself (when it
// exists) nor the deepest existing folder on its way is protected. Checked
// before any missing folder of the destination is made.
bool destinationIsProtected(const QByteArray &targetFolder, const QByteArray &targetName)
{
    QByteArray folder = targetFolder;
    bool complete = true;
    for (;;) {
        ScopedFd fd(LUNSafeFolder::open(folder));
        if (fd.valid())
            return complete ? tw::SystemProtection::isProtected(fd.get(), targetName)
                            : tw::SystemProtection::isInsideSystemFolder(fd.get());
        if (errno != ENOENT || folder == "/")
            return false; // the destination's own open reports it
        complete = false;
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
    }
}

// Every open below is non-blocking (a FIFO or device put in a file's place
// must not hang the helper) and is checked on its descriptor: the entry
// opened must still be the one looked at, of the kind expected.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

bool sameEntry(int fd, const struct stat &seen)
{
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino
        && (opened.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
}

std::vector<QByteArray> entriesOf(int folderFd, int &error)
{
    std::vector<QByteArray> names;
    error = 0;
    const int copy = ::dup(folderFd);
    if (copy < 0) {
        error = errno;
        return names;
    }
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        error = errno;
        ::close(copy);
        return names;
    }
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0))
            continue;
        names.emplace_back(n);
        errno = 0;
    }
    if (errno != 0)
        error = errno;
    ::closedir(dir);
    return names;
}

// Walks go this deep at most: each level holds a folder descriptor, and a
// deeper tree (which a user can make) is an error, not a crash.
constexpr size_t kMaximumDepth = 256;

Error tooDeep(const QString &path)
{
    return Error(tw::kPOSIXErrorDomain, ELOOP,
                 QStringLiteral("%1: The folders are nested more than %2 levels deep.").arg(path).arg(kMaximumDepth));
}

// A folder being walked: its descriptor, its name in the folder above, and
// the entries still to visit.
struct Level {
    ScopedFd fd;
    QByteArray name;
    QString path;
    struct stat info {};
    std::vector<QByteArray> children;
    size_t next = 0;
};

Error mountPoint(const QString &path)
{
    const Error error(tw::kPOSIXErrorDomain, EBUSY, tw::SystemProtection::mountPointDescription(path));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

// What a removal took away, for a reply that must say so when it did not
// take everything.
struct Removed {
    qint64 count = 0;
    QStringList firstPaths; // the first few, in removal order
    void add(const QString &path)
    {
        if (++count <= 20)
            firstPaths.append(path);
    }
};

// Removes name (inside parentFd) and everything below it, one level of an
// explicit stack per folder; continues past failures and keeps the first.
// A mount point met on the way (mounts; nullptr to read the mount table
// here) is left alone, mounted volume and all, as an error.
void removeAt(int parentFd, const QByteArray &name, const QString &displayPath, OptionalError &first,
              Removed *removed = nullptr, const tw::SystemProtection::MountPoints *mounts = nullptr)
{
    auto note = [&](const Error &error) {
        if (!first)
            first = error;
    };
    const tw::SystemProtection::MountPoints readMounts = mounts ? tw::SystemProtection::MountPoints{}
                                                                : tw::SystemProtection::currentMountPoints();
    if (!mounts)
        mounts = &readMounts;
    std::vector<Level> stack;
    // Removes a non-folder at once, or opens a folder as a new level.
    auto visit = [&](int holder, const QByteArray &entry, const QString &path) {
        struct stat info {}, folder {};
        if (::fstatat(holder, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0 || ::fstat(holder, &folder) < 0) {
            note(Error::fromErrno(errno, path));
            return;
        }
        if (tw::SystemProtection::isMountPoint(folder, info, *mounts)) {
            note(mountPoint(path));
            return;
        }
        if (!S_ISDIR(info.st_mode)) {
            if (::unlinkat(holder, entry.constData(), 0) < 0)
                note(Error::fromErrno(errno, path));
            else if (removed)
                removed->add(path);
            return;
        }
        if (stack.size() >= kMaximumDepth) {
            note(tooDeep(path));
            return;
        }
        Level level;
        level.fd.reset(::openat(holder, entry.constData(), kFolderFlags));
        if (!level.fd.valid()) {
            note(Error::fromErrno(errno, path));
            return;
        }
        if (!sameEntry(level.fd.get(), info)) {
            note(Error::fromErrno(EAGAIN, path));
            return;
        }
        int listError = 0;
        level.children = entriesOf(level.fd.get(), listError);
        if (listError)
            note(Error::fromErrno(listError, path));
        level.name = entry;
        level.path = path;
        stack.push_back(std::move(level));
    };

    visit(parentFd, name, displayPath);
    while (!stack.empty()) {
        Level &top = stack.back();
        if (top.next < top.children.size()) {
            const QByteArray child = top.children[top.next++];
            visit(top.fd.get(), child, join(top.path, child.constData())); // may grow the stack
            continue;
        }
        const QByteArray folder = top.name;
        const QString path = top.path;
        stack.pop_back();
        const int holder = stack.empty() ? parentFd : stack.back().fd.get();
        if (::unlinkat(holder, folder.constData(), AT_REMOVEDIR) < 0)
            note(Error::fromErrno(errno, path));
        else if (removed)
            removed->add(path);
    }
}

// The error of a removal that took part of what it was asked, saying what
// is gone.
Error partlyRemoved(const Error &error, const Removed &removed)
{
    if (removed.count == 0)
        return error;
    QString gone = removed.firstPaths.join(QStringLiteral("”, “"));
    if (removed.count > removed.firstPaths.size())
        gone += QStringLiteral("” and %1 more").arg(removed.count - removed.firstPaths.size());
    else
        gone += QStringLiteral("”");
    Error result = error;
    result.localizedDescription = QStringLiteral("%1 Only part was removed: %2 item(s) are gone (“%3); everything else is still there.")
                                      .arg(error.localizedDescription).arg(removed.count).arg(gone);
    return result;
}

void copyAttributes(int fd, const struct stat &info)
{
    if (::fchown(fd, info.st_uid, info.st_gid) < 0) {
        // Ownership is kept where the process may set it; a copy made
        // without privileges belongs to its maker.
    }
    ::fchmod(fd, info.st_mode & 07777);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(fd, times);
}

bool copyData(int from, int to)
{
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            break;
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof(buffer));
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        ssize_t offset = 0;
        while (offset < got) {
            const ssize_t written = ::write(to, buffer + offset, size_t(got - offset));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            offset += written;
        }
    }
}

// Copies one entry that is not a folder; targetName must not exist.
OptionalError copyEntry(int sourceParent, const QByteArray &sourceName, const QString &sourcePath,
                        const struct stat &info, int targetParent, const QByteArray &targetName)
{
    if (S_ISREG(info.st_mode)) {
        ScopedFd source(::openat(sourceParent, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!source.valid())
            return Error::fromErrno(errno, sourcePath);
        if (!sameEntry(source.get(), info)) // swapped for something else since it was looked at
            return Error::fromErrno(EAGAIN, sourcePath);
        ScopedFd target(::openat(targetParent, targetName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
        if (!target.valid())
            return Error::fromErrno(errno, sourcePath);
        struct stat created {};
        if (::fstat(target.get(), &created) < 0 || !S_ISREG(created.st_mode))
            return Error::fromErrno(EAGAIN, sourcePath);
        if (!copyData(source.get(), target.get()))
            return Error::fromErrno(errno, sourcePath);
        copyAttributes(target.get(), info);
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(sourceParent, sourceName.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return Error::fromErrno(errno, sourcePath);
        link.truncate(length);
        if (::symlinkat(link.constData(), targetParent, targetName.constData()) < 0)
            return Error::fromErrno(errno, sourcePath);
        ::fchownat(targetParent, targetName.constData(), info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(targetParent, targetName.constData(), times, AT_SYMLINK_NOFOLLOW);
        return std::nullopt;
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        if (::mknodat(targetParent, targetName.constData(), info.st_mode, info.st_rdev) < 0)
            return Error::fromErrno(errno, sourcePath);
        ::fchownat(targetParent, targetName.constData(), info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW);
        ::fchmodat(targetParent, targetName.constData(), info.st_mode & 07777, 0);
        return std::nullopt;
    }
    return Error::fromErrno(ENOTSUP, sourcePath);
}

// Copies sourceName (in sourceParent) to targetName (in targetParent), which
// must not exist, one level of an explicit stack per folder. Stops at the
// first failure.
OptionalError copyAt(int sourceParent, const QByteArray &sourceName, const QString &sourcePath,
                     int targetParent, const QByteArray &targetName)
{
    struct CopyLevel {
        Level source;
        ScopedFd target;
    };
    std::vector<CopyLevel> stack;
    const tw::SystemProtection::MountPoints mounts = tw::SystemProtection::currentMountPoints();
    // Copies a non-folder at once, or makes the folder and opens both as a
    // new level.
    auto visit = [&](int fromHolder, const QByteArray &fromName, const QString &path, int toHolder,
                     const QByteArray &toName) -> OptionalError {
        struct stat info {}, folder {};
        if (::fstatat(fromHolder, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0
            || ::fstat(fromHolder, &folder) < 0)
            return Error::fromErrno(errno, path);
        if (tw::SystemProtection::isMountPoint(folder, info, mounts))
            return mountPoint(path);
        if (!S_ISDIR(info.st_mode))
            return copyEntry(fromHolder, fromName, path, info, toHolder, toName);
        if (stack.size() >= kMaximumDepth)
            return tooDeep(path);
        CopyLevel level;
        level.source.fd.reset(::openat(fromHolder, fromName.constData(), kFolderFlags));
        if (!level.source.fd.valid())
            return Error::fromErrno(errno, path);
        if (!sameEntry(level.source.fd.get(), info))
            return Error::fromErrno(EAGAIN, path);
        int listError = 0;
        level.source.children = entriesOf(level.source.fd.get(), listError);
        if (listError)
            return Error::fromErrno(listError, path);
        if (::mkdirat(toHolder, toName.constData(), 0700) < 0)
            return Error::fromErrno(errno, path);
        level.target.reset(::openat(toHolder, toName.constData(), kFolderFlags));
        if (!level.target.valid())
            return Error::fromErrno(errno, path);
        level.source.path = path;
        level.source.info = info;
        stack.push_back(std::move(level));
        return std::nullopt;
    };

    if (auto error = visit(sourceParent, sourceName, sourcePath, targetParent, targetName))
        return error;
    while (!stack.empty()) {
        CopyLevel &top = stack.back();
        if (top.source.next < top.source.children.size()) {
            const QByteArray child = top.source.children[top.source.next++];
            if (auto error = visit(top.source.fd.get(), child, join(top.source.path, child.constData()),
                                   top.target.get(), child))
                return error;
            continue;
        }
        copyAttributes(top.target.get(), top.source.info);
        stack.pop_back();
    }
    return std::nullopt;
}

QByteArray temporaryName(const QByteArray &name)
{
    return QByteArray(".") + name.left(200) + ".tidewell-"
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool isReplaceError(int code)
{
    return code == EEXIST || code == ENOTEMPTY || code == EISDIR || code == ENOTDIR;
}

// Puts the item fromName in place of toName (same folder descriptor or
// not), replacing whatever toName holds: in one rename when the types allow,
// else by exchanging the two and removing the old one.
OptionalError replaceWith(int fromParent, const QByteArray &fromName, int toParent, const QByteArray &toName,
                          const QString &destination)
{
    if (::renameat(fromParent, fromName.constData(), toParent, toName.constData()) == 0)
        return std::nullopt;
    if (!isReplaceError(errno))
        return Error::fromErrno(errno, destination);
    if (::renameat2(fromParent, fromName.constData(), toParent, toName.constData(), RENAME_EXCHANGE) == 0) {
        OptionalError error;
        removeAt(fromParent, fromName, destination, error);
        return error;
    }
    // No atomic exchange on this file system: remove, then rename.
    OptionalError removal;
    removeAt(toParent, toName, destination, removal);
    if (removal)
        return removal;
    if (::renameat(fromParent, fromName.constData(), toParent, toName.constData()) < 0)
        return Error::fromErrno(errno, destination);
    return std::nullopt;
}

// Whether a destination folder (or, while it does not exist yet, the deepest
// of its folders that does) is the source folder or lies inside it: compared
// by device and inode along its chain of parent folders, so neither links nor
// other spellings of the path hide it.
bool destinationInsideSource(const QByteArray &targetFolder, int sourceParent, const QByteArray &sourceName)
{
    struct stat source {};
    if (::fstatat(sourceParent, sourceName.constData(), &source, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISDIR(source.st_mode))
        return false;
    QByteArray folder = targetFolder;
    ScopedFd current;
    for (;;) {
        current.reset(LUNSafeFolder::open(folder));
        if (current.valid())
            break;
        if (errno != ENOENT || folder == "/")
            return false; // the destination's own open reports it
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
    }
    for (int steps = 0; steps < 4096; ++steps) {
        struct stat info {};
        if (::fstat(current.get(), &info) < 0)
            return true;
        if (info.st_dev == source.st_dev && info.st_ino == source.st_ino)
            return true;
        ScopedFd up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
        struct stat above {};
        if (!up.valid() || ::fstat(up.get(), &above) < 0)
            return true;
        if (above.st_dev == info.st_dev && above.st_ino == info.st_ino)
            return false; // reached "/"
        current.reset(up.release());
    }
    return true;
}

struct Endpoints {
    QByteArray sourceFolder, sourceName, targetFolder, targetName;
    ScopedFd source, target;
    bool restoring = false; // the source lies in a restore point
};

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? "/" + name : folder + '/' + name;
}

// refuseInside: a source folder may not be put inside itself; protectSource:
// the source goes away (a move), so it may not be a protected item.
OptionalError openEndpoints(const QByteArray &rawSource, const QByteArray &rawDestination, Endpoints &ends,
                            bool refuseInside, bool protectSource)
{
    const QString source = QFile::decodeName(rawSource), destination = QFile::decodeName(rawDestination);
    if (!splitPath(rawSource, ends.sourceFolder, ends.sourceName))
        return Error::fromErrno(EINVAL, source);
    if (!splitPath(rawDestination, ends.targetFolder, ends.targetName))
        return Error::fromErrno(EINVAL, destination);
    ends.source.reset(LUNSafeFolder::open(ends.sourceFolder));
    if (!ends.source.valid())
        return Error::fromErrno(errno, source);
    struct stat info {};
    if (::fstatat(ends.source.get(), ends.sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0)
        return Error::fromErrno(errno, source);
    if (protectSource && tw::SystemProtection::isProtected(ends.source.get(), ends.sourceName))
        return protectedItem(source);
    struct stat sourceFolderInfo {};
    if (::fstat(ends.source.get(), &sourceFolderInfo) < 0)
        return Error::fromErrno(errno, source);
    if (tw::SystemProtection::isMountPoint(sourceFolderInfo, info, tw::SystemProtection::currentMountPoints()))
        return mountPoint(source);
    if (destinationIsProtected(ends.targetFolder, ends.targetName))
        return protectedItem(destination);
    if (refuseInside && destinationInsideSource(ends.targetFolder, ends.source.get(), ends.sourceName))
        return Error::fromErrno(EINVAL, destination);
    const QByteArray sourcePath = joined(ends.sourceFolder, ends.sourceName);
    ends.restoring = LUNRestoreRecords::isInsideRestorePoints(sourcePath);
    if (ends.restoring) {
        // Out of a restore point: only into a folder that is still there (no
        // folder is made, none is a link) and only where the helper recorded.
        struct stat folderLink {};
        if (::lstat(ends.targetFolder.constData(), &folderLink) == 0 && S_ISLNK(folderLink.st_mode))
            return Error::fromErrno(ELOOP, destination);
        ends.target.reset(LUNSafeFolder::open(ends.targetFolder, false));
        if (!ends.target.valid())
            return Error::fromErrno(errno, destination);
        struct stat targetFolderInfo {};
        if (::fstat(ends.target.get(), &targetFolderInfo) < 0)
            return Error::fromErrno(errno, destination);
        return LUNRestoreRecords::checkRestore(sourcePath, joined(ends.targetFolder, ends.targetName), info,
                                                        targetFolderInfo);
    }
    ends.target.reset(LUNSafeFolder::open(ends.targetFolder, true));
    if (!ends.target.valid())
        return Error::fromErrno(errno, destination);
    return std::nullopt;
}

// After a move or copy succeeded: a restore forgets its record, an item put
// into a restore point gets one.
void noteInRecords(const Endpoints &ends)
{
    const QByteArray sourcePath = joined(ends.sourceFolder, ends.sourceName);
    const QByteArray targetPath = joined(ends.targetFolder, ends.targetName);
    if (ends.restoring)
        LUNRestoreRecords::forget(sourcePath);
    if (!LUNRestoreRecords::isInsideRestorePoints(targetPath))
        return;
    struct stat item {};
    if (::fstatat(ends.target.get(), ends.targetName.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0)
        LUNRestoreRecords::recordSetAside(sourcePath, targetPath, item);
}

// Copies the source under a temporary name beside the destination, then puts
// it in place of the destination.
// The temporary name is journalled before anything is written, so a copy
// cut short by a crash is removed when the helper starts again.
OptionalError copyInto(Endpoints &ends, const QString &source, const QString &destination)
{
    LUNCopyJournal::Entry journalled;
    journalled.folder = ends.targetFolder;
    journalled.name = temporaryName(ends.targetName);
    struct stat folder {};
    if (::fstat(ends.target.get(), &folder) < 0)
        return Error::fromErrno(errno, destination);
    journalled.device = quint64(folder.st_dev);
    journalled.inode = quint64(folder.st_ino);
    if (!LUNCopyJournal::begin(journalled))
        return Error(tw::kPOSIXErrorDomain, EIO,
                     QStringLiteral("%1: The helper cannot journal the copy, so it does not start it.").arg(destination));
    const QByteArray &temporary = journalled.name;
    OptionalError result = copyAt(ends.source.get(), ends.sourceName, source, ends.target.get(), temporary);
    if (!result)
        result = replaceWith(ends.target.get(), temporary, ends.target.get(), ends.targetName, destination);
    if (result) {
        OptionalError ignored;
        removeAt(ends.target.get(), temporary, destination, ignored);
    }
    LUNCopyJournal::end(journalled);
    return result;
}

} // namespace

OptionalError removeItem(const QString &path)
{
    return removeItem(QFile::encodeName(path));
}

OptionalError removeItem(const QByteArray &rawPath)
{
    const QString path = QFile::decodeName(rawPath);
    QByteArray folder, name;
    if (!splitPath(rawPath, folder, name))
        return Error::fromErrno(EINVAL, path);
    ScopedFd parent(LUNSafeFolder::open(folder));
    if (!parent.valid())
        return Error::fromErrno(errno, path);
    if (tw::SystemProtection::isProtected(parent.get(), name))
        return protectedItem(path);
    const tw::SystemProtection::MountPoints mounts = tw::SystemProtection::currentMountPoints();
    struct stat folderInfo {}, item {};
    if (::fstat(parent.get(), &folderInfo) == 0
        && ::fstatat(parent.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0
        && tw::SystemProtection::isMountPoint(folderInfo, item, mounts))
        return mountPoint(path);
    OptionalError error;
    Removed removed;
    removeAt(parent.get(), name, path, error, &removed, &mounts);
    const QByteArray removedPath = joined(folder, name);
    LUNRestoreRecords::forget(removedPath);
    if (error)
        return partlyRemoved(*error, removed);
    return std::nullopt;
}

void removeCopyLeftovers()
{
    for (const LUNCopyJournal::Entry &entry : LUNCopyJournal::entries()) {
        ScopedFd folder(LUNSafeFolder::open(entry.folder));
        struct stat info {}, leftover {};
        // Only in the very folder the copy was written to, and only what is
        // still there under the journalled name.
        if (!entry.name.isEmpty() && folder.valid() && ::fstat(folder.get(), &info) == 0 && quint64(info.st_dev) == entry.device
            && quint64(info.st_ino) == entry.inode
            && ::fstatat(folder.get(), entry.name.constData(), &leftover, AT_SYMLINK_NOFOLLOW) == 0) {
            OptionalError error;
            removeAt(folder.get(), entry.name, QFile::decodeName(joined(entry.folder, entry.name)), error);
            if (error)
                qWarning("Leftover of an interrupted copy: %s", qPrintable(error->localizedDescription));
            else
                qInfo("Removed the leftover of an interrupted copy: %s",
                      qPrintable(QFile::decodeName(joined(entry.folder, entry.name))));
        }
        LUNCopyJournal::end(entry);
    }
}

OptionalError copyItem(const QString &source, const QString &destination)
{
    return copyItem(QFile::encodeName(source), QFile::encodeName(destination));
}

OptionalError copyItem(const QByteArray &rawSource, const QByteArray &rawDestination)
{
    const QString source = QFile::decodeName(rawSource), destination = QFile::decodeName(rawDestination);
    Endpoints ends;
    if (auto error = openEndpoints(rawSource, rawDestination, ends, true, false))
        return error;
    struct stat sourceInfo {}, targetInfo {};
    if (::fstatat(ends.source.get(), ends.sourceName.constData(), &sourceInfo, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(ends.target.get(), ends.targetName.constData(), &targetInfo, AT_SYMLINK_NOFOLLOW) == 0
        && sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino && S_ISDIR(sourceInfo.st_mode))
        return Error::fromErrno(EINVAL, destination);
    if (auto error = copyInto(ends, source, destination))
        return error;
    noteInRecords(ends);
    return std::nullopt;
}

OptionalError moveItem(const QString &source, const QString &destination)
{
    return moveItem(QFile::encodeName(source), QFile::encodeName(destination));
}

OptionalError moveItem(const QByteArray &rawSource, const QByteArray &rawDestination)
{
    const QString source = QFile::decodeName(rawSource), destination = QFile::decodeName(rawDestination);
    Endpoints ends;
    if (auto error = openEndpoints(rawSource, rawDestination, ends, false, true))
        return error;
    if (ends.sourceFolder == ends.targetFolder && ends.sourceName == ends.targetName)
        return std::nullopt;

    struct stat before {};
    ::fstatat(ends.source.get(), ends.sourceName.constData(), &before, AT_SYMLINK_NOFOLLOW);
    if (::renameat(ends.source.get(), ends.sourceName.constData(), ends.target.get(), ends.targetName.constData()) == 0) {
        // Renaming one hard link onto another of the same file does nothing.
        struct stat after {};
        if (::fstatat(ends.source.get(), ends.sourceName.constData(), &after, AT_SYMLINK_NOFOLLOW) == 0
            && after.st_dev == before.st_dev && after.st_ino == before.st_ino
            && ::unlinkat(ends.source.get(), ends.sourceName.constData(), 0) < 0)
            return Error::fromErrno(errno, source);
        noteInRecords(ends);
        return std::nullopt;
    }
    const int code = errno;
    if (isReplaceError(code)) {
        if (auto error = replaceWith(ends.source.get(), ends.sourceName, ends.target.get(), ends.targetName, destination))
            return error;
        noteInRecords(ends);
        return std::nullopt;
    }
    if (code != EXDEV)
        return Error::fromErrno(code, source);

    // Another file system: copy, then remove the source.
    if (destinationInsideSource(ends.targetFolder, ends.source.get(), ends.sourceName))
        return Error::fromErrno(EINVAL, destination);
    if (auto error = copyInto(ends, source, destination))
        return error;
    noteInRecords(ends);
    OptionalError removal;
    Removed removed;
    removeAt(ends.source.get(), ends.sourceName, source, removal, &removed);
    if (removal)
        return partlyRemoved(*removal, removed);
    return std::nullopt;
}

OptionalError changeMode(quint64 mode, const QString &path)
{
    return changeMode(mode, QFile::encodeName(path));
}

OptionalError changeMode(quint64 mode, const QByteArray &rawPath)
{
    const QString path = QFile::decodeName(rawPath);
    QByteArray folder, name;
    if (mode > 07777 || !splitPath(rawPath, folder, name))
        return Error::fromErrno(EINVAL, path);
    ScopedFd parent(LUNSafeFolder::open(folder));
    if (!parent.valid())
        return Error::fromErrno(errno, path);
    if (tw::SystemProtection::isProtected(parent.get(), name))
        return protectedItem(path);
    // O_PATH opens nothing for reading, so no kind of file can block it.
    ScopedFd item(::openat(parent.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.valid())
        return Error::fromErrno(errno, path);
    struct stat info {};
    if (::fstat(item.get(), &info) < 0)
        return Error::fromErrno(errno, path);
    if (S_ISLNK(info.st_mode)) // Linux keeps no mode on a link
        return Error::fromErrno(EOPNOTSUPP, path);
    const QByteArray viaProc = "/proc/self/fd/" + QByteArray::number(item.get());
    if (::chmod(viaProc.constData(), mode_t(mode)) < 0)
        return Error::fromErrno(errno, path);
    return std::nullopt;
}

OptionalError changeOwner(const QString &owner, const QString &path)
{
    return changeOwner(owner, QFile::encodeName(path));
}

OptionalError changeOwner(const QString &owner, const QByteArray &rawPath)
{
    const QString path = QFile::decodeName(rawPath);
    QByteArray folder, name;
    if (!splitPath(rawPath, folder, name))
        return Error::fromErrno(EINVAL, path);
    const QStringList parts = owner.split(QLatin1Char(':'));
    const QString userName = parts.value(0);
    const QString groupName = parts.value(1);

    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    std::vector<char> buffer(16384);
    if (!userName.isEmpty()) {
        passwd entry {};
        passwd *found = nullptr;
        ::getpwnam_r(userName.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found);
        if (!found)
            return Error(tw::kPOSIXErrorDomain, EINVAL,
                         QStringLiteral("%1: No such user “%2”").arg(path, userName));
        uid = found->pw_uid;
    }
    if (!groupName.isEmpty()) {
        group entry {};
        group *found = nullptr;
        ::getgrnam_r(groupName.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found);
        if (found)
            gid = found->gr_gid;
        else if (groupName == QLatin1String("wheel"))
            gid = 0;
        else
            return Error(tw::kPOSIXErrorDomain, EINVAL,
                         QStringLiteral("%1: No such group “%2”").arg(path, groupName));
    }
    ScopedFd parent(LUNSafeFolder::open(folder));
    if (!parent.valid())
        return Error::fromErrno(errno, path);
    if (tw::SystemProtection::isProtected(parent.get(), name))
        return protectedItem(path);
    if (::fchownat(parent.get(), name.constData(), uid, gid, AT_SYMLINK_NOFOLLOW) < 0)
        return Error::fromErrno(errno, path);
    return std::nullopt;
}

} // namespace LUNFileOperations
