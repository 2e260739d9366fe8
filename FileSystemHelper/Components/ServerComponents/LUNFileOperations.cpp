#include "LUNFileOperations.h"

#include "LUNSafeFolder.h"
#include "ScopedFd.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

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
bool splitPath(const QString &path, QByteArray &folder, QByteArray &name)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString last = clean.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return false;
    folder = QFile::encodeName(slash == 0 ? QStringLiteral("/") : clean.left(slash));
    name = QFile::encodeName(last);
    return true;
}

QString join(const QString &base, const char *name)
{
    return base + QLatin1Char('/') + QFile::decodeName(name);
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

// Removes name (inside parentFd) and everything below it; continues past
// failures and keeps the first.
void removeAt(int parentFd, const QByteArray &name, const QString &displayPath, OptionalError &first)
{
    auto note = [&](int code, const QString &path) {
        if (!first)
            first = Error::fromErrno(code, path);
    };
    struct stat info {};
    if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0) {
        note(errno, displayPath);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        ScopedFd folder(::openat(parentFd, name.constData(), kFolderFlags));
        if (!folder.valid()) {
            note(errno, displayPath);
            return;
        }
        if (!sameEntry(folder.get(), info)) {
            note(EAGAIN, displayPath);
            return;
        }
        int listError = 0;
        for (const QByteArray &child : entriesOf(folder.get(), listError))
            removeAt(folder.get(), child, join(displayPath, child.constData()), first);
        if (listError)
            note(listError, displayPath);
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) < 0)
            note(errno, displayPath);
        return;
    }
    if (::unlinkat(parentFd, name.constData(), 0) < 0)
        note(errno, displayPath);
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

// Copies sourceName (in sourceParent) to targetName (in targetParent), which
// must not exist. Stops at the first failure.
OptionalError copyAt(int sourceParent, const QByteArray &sourceName, const QString &sourcePath,
                     int targetParent, const QByteArray &targetName)
{
    struct stat info {};
    if (::fstatat(sourceParent, sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0)
        return Error::fromErrno(errno, sourcePath);

    if (S_ISDIR(info.st_mode)) {
        ScopedFd source(::openat(sourceParent, sourceName.constData(), kFolderFlags));
        if (!source.valid())
            return Error::fromErrno(errno, sourcePath);
        if (!sameEntry(source.get(), info))
            return Error::fromErrno(EAGAIN, sourcePath);
        if (::mkdirat(targetParent, targetName.constData(), 0700) < 0)
            return Error::fromErrno(errno, sourcePath);
        ScopedFd target(::openat(targetParent, targetName.constData(), kFolderFlags));
        if (!target.valid())
            return Error::fromErrno(errno, sourcePath);
        int listError = 0;
        const auto children = entriesOf(source.get(), listError);
        if (listError)
            return Error::fromErrno(listError, sourcePath);
        for (const QByteArray &child : children) {
            if (auto error = copyAt(source.get(), child, join(sourcePath, child.constData()), target.get(), child))
                return error;
        }
        copyAttributes(target.get(), info);
        return std::nullopt;
    }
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

bool isInside(const QString &path, const QString &folder)
{
    const QString a = QDir::cleanPath(path);
    const QString b = QDir::cleanPath(folder);
    return a == b || a.startsWith(b == QLatin1String("/") ? b : b + QLatin1Char('/'));
}

struct Endpoints {
    QByteArray sourceFolder, sourceName, targetFolder, targetName;
    ScopedFd source, target;
};

OptionalError openEndpoints(const QString &source, const QString &destination, Endpoints &ends)
{
    if (!splitPath(source, ends.sourceFolder, ends.sourceName))
        return Error::fromErrno(EINVAL, source);
    if (!splitPath(destination, ends.targetFolder, ends.targetName))
        return Error::fromErrno(EINVAL, destination);
    ends.source.reset(LUNSafeFolder::open(ends.sourceFolder));
    if (!ends.source.valid())
        return Error::fromErrno(errno, source);
    struct stat info {};
    if (::fstatat(ends.source.get(), ends.sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0)
        return Error::fromErrno(errno, source);
    ends.target.reset(LUNSafeFolder::open(ends.targetFolder, true));
    if (!ends.target.valid())
        return Error::fromErrno(errno, destination);
    return std::nullopt;
}

// Copies the source under a temporary name beside the destination, then puts
// it in place of the destination.
OptionalError copyInto(Endpoints &ends, const QString &source, const QString &destination)
{
    const QByteArray temporary = temporaryName(ends.targetName);
    if (auto error = copyAt(ends.source.get(), ends.sourceName, source, ends.target.get(), temporary)) {
        OptionalError ignored;
        removeAt(ends.target.get(), temporary, destination, ignored);
        return error;
    }
    if (auto error = replaceWith(ends.target.get(), temporary, ends.target.get(), ends.targetName, destination)) {
        OptionalError ignored;
        removeAt(ends.target.get(), temporary, destination, ignored);
        return error;
    }
    return std::nullopt;
}

} // namespace

OptionalError removeItem(const QString &path)
{
    QByteArray folder, name;
    if (!splitPath(path, folder, name))
        return Error::fromErrno(EINVAL, path);
    ScopedFd parent(LUNSafeFolder::open(folder));
    if (!parent.valid())
        return Error::fromErrno(errno, path);
    OptionalError error;
    removeAt(parent.get(), name, path, error);
    return error;
}

OptionalError copyItem(const QString &source, const QString &destination)
{
    if (isInside(destination, source))
        return Error::fromErrno(EINVAL, destination);
    Endpoints ends;
    if (auto error = openEndpoints(source, destination, ends))
        return error;
    return copyInto(ends, source, destination);
}

OptionalError moveItem(const QString &source, const QString &destination)
{
    Endpoints ends;
    if (auto error = openEndpoints(source, destination, ends))
        return error;
    if (QDir::cleanPath(source) == QDir::cleanPath(destination))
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
        return std::nullopt;
    }
    const int code = errno;
    if (isReplaceError(code))
        return replaceWith(ends.source.get(), ends.sourceName, ends.target.get(), ends.targetName, destination);
    if (code != EXDEV)
        return Error::fromErrno(code, source);

    // Another file system: copy, then remove the source.
    if (isInside(destination, source))
        return Error::fromErrno(EINVAL, destination);
    if (auto error = copyInto(ends, source, destination))
        return error;
    OptionalError removal;
    removeAt(ends.source.get(), ends.sourceName, source, removal);
    return removal;
}

OptionalError changeMode(quint64 mode, const QString &path)
{
    QByteArray folder, name;
    if (mode > 07777 || !splitPath(path, folder, name))
        return Error::fromErrno(EINVAL, path);
    ScopedFd parent(LUNSafeFolder::open(folder));
    if (!parent.valid())
        return Error::fromErrno(errno, path);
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
    QByteArray folder, name;
    if (!splitPath(path, folder, name))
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
    if (!parent.valid() || ::fchownat(parent.get(), name.constData(), uid, gid, AT_SYMLINK_NOFOLLOW) < 0)
        return Error::fromErrno(errno, path);
    return std::nullopt;
}

} // namespace LUNFileOperations
