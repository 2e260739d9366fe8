#include "LUNSafeFolder.h"

#include "LUNFileWalks.h"
#include "ScopedFd.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LUNSafeFolder {
namespace {

constexpr int kMaximumLinks = 40; // as the kernel's own resolution

bool isOwnedByUs(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

bool mayFollow(const struct stat &holder, const struct stat &link)
{
    if (!isOwnedByUs(holder.st_uid))
        return false;
    if ((holder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return (holder.st_mode & S_ISVTX) && isOwnedByUs(link.st_uid);
}

// The folders opened so far, from "/" down, and their path; closes them all
// when it goes.
class Walk {
public:
    ~Walk()
    {
        for (int fd : m_folders)
            ::close(fd);
    }
    bool start()
    {
        const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (root < 0)
            return false;
        m_folders.push_back(root);
        return true;
    }
    int current() const { return m_folders.back(); }
    // The current folder's path, for messages.
    QByteArray path() const { return m_names.isEmpty() ? QByteArray("/") : "/" + m_names.join('/'); }
    void enter(int fd, const QByteArray &name)
    {
        m_folders.push_back(fd);
        m_names.append(name);
    }
    void leave()
    {
        if (m_folders.size() > 1) {
            ::close(m_folders.back());
            m_folders.pop_back();
            m_names.removeLast();
        }
    }
    void backToRoot()
    {
        while (m_folders.size() > 1)
            leave();
    }
    int release()
    {
        const int fd = m_folders.back();
        m_folders.pop_back();
        if (!m_names.isEmpty())
            m_names.removeLast();
        return fd;
    }

private:
    std::vector<int> m_folders;
    QList<QByteArray> m_names;
};

int fail(int code)
{
    errno = code;
    return -1;
}

// Whether the folder open as fd has no entry besides "." and "..".
bool isEmptyFolder(int fd)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return false;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) {
            empty = false;
            break;
        }
    }
    if (errno != 0)
        empty = false;
    ::closedir(dir);
    return empty;
}

// Makes the folder `name` in holder (at holderPath) for holder's owner and
// opens it; -1 with errno set (EEXIST: something took the name meanwhile).
// It is made inside a staging folder of the helper's beside it, where nobody
// else can reach it, so what is opened there is the folder made: that one is
// given to holder's owner (and group) through its descriptor, then renamed
// into place without replacing anything. Whatever is exchanged for it once
// it stands there is not the folder held, and is never given away.
int makeFolder(int holder, const QByteArray &holderPath, const QByteArray &name)
{
    const QString path = QFile::decodeName(holderPath == "/" ? "/" + name : holderPath + '/' + name);
    LUNFileWalks::Staging staging;
    if (const tw::OptionalError error = staging.make(holder, holderPath, name, path))
        return fail(int(error->code));
    ScopedFd made;
    if (::mkdirat(staging.fd.get(), name.constData(), 0755) == 0) {
        LUNFileWalks::step("created", staging.fd.get(), name);
        made.reset(::openat(staging.fd.get(), name.constData(), LUNFileWalks::kFolderFlags));
    }
    const int code = errno;
    struct stat above {};
    if (made.valid() && ::fstat(holder, &above) == 0 && above.st_uid != ::geteuid()
        && ::fchown(made.get(), above.st_uid, above.st_gid) < 0) {
        // A file system that keeps no owners leaves it as it is.
        qWarning("Could not give the folder “%s” it made to its folder's owner: %s", qPrintable(path),
                 std::strerror(errno));
    }
    if (!made.valid() || !LUNFileWalks::renameToFreeName(staging.fd.get(), name, holder, name)) {
        const int failure = made.valid() ? errno : code;
        made.reset();
        ::unlinkat(staging.fd.get(), name.constData(), AT_REMOVEDIR);
        staging.remove(path);
        return fail(failure);
    }
    LUNFileWalks::step("created", holder, name);
    staging.remove(path);
    return made.release();
}

} // namespace

QList<QByteArray> componentsOf(const QByteArray &path)
{
    QList<QByteArray> components;
    for (const QByteArray &part : path.split('/')) {
        if (!part.isEmpty() && part != ".")
            components.append(part);
    }
    return components;
}

int openNewFolder(int holder, const QByteArray &name)
{
    const int fd = ::openat(holder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat folder {}, above {};
    // Where owners and modes are the volume's (exFAT, FAT, FUSE, network),
    // the folder shows the mount's, whoever made it.
    const bool ownersKept = !tw::EntryIdentity::ownersAreTheVolumes(holder);
    const bool isNew = ::fstat(fd, &folder) == 0 && ::fstat(holder, &above) == 0 && S_ISDIR(folder.st_mode)
        && folder.st_dev == above.st_dev && isEmptyFolder(fd)
        && (!ownersKept || (folder.st_uid == ::geteuid() && (folder.st_mode & 077) == 0));
    if (!isNew) {
        ::close(fd);
        return fail(EAGAIN);
    }
    return fd;
}

int open(const QByteArray &folder, bool createMissing, QList<Link> *followed)
{
    if (!folder.startsWith('/'))
        return fail(EINVAL);
    Walk walk;
    if (!walk.start())
        return -1;
    QList<QByteArray> pending = componentsOf(folder);
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name == "..") {
            walk.leave();
            continue;
        }
        struct stat info {};
        if (::fstatat(walk.current(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0) {
            if (errno != ENOENT || !createMissing)
                return -1;
            if (const int made = makeFolder(walk.current(), walk.path(), name); made >= 0) {
                walk.enter(made, name);
                continue;
            }
            // Taken meanwhile: walked into as found below, given to nobody.
            if (errno != EEXIST)
                return -1;
        } else if (S_ISLNK(info.st_mode)) {
            struct stat holder {};
            if (::fstat(walk.current(), &holder) < 0)
                return -1;
            if (!mayFollow(holder, info) || ++links > kMaximumLinks)
                return fail(ELOOP);
            QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 255) + 1, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(walk.current(), name.constData(), target.data(), size_t(target.size()));
            if (length < 0)
                return -1;
            if (length == 0 || length >= target.size())
                return fail(ELOOP); // empty, or changed while being read
            target.truncate(length);
            if (followed)
                followed->append({walk.path() == "/" ? "/" + name : walk.path() + '/' + name, target});
            if (target.startsWith('/'))
                walk.backToRoot();
            pending = componentsOf(target) + pending;
            continue;
        }
        // O_NOFOLLOW: a link swapped in since the look above fails here.
        const int next = ::openat(walk.current(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (next < 0)
            return -1;
        walk.enter(next, name);
    }
    return walk.release();
}

} // namespace LUNSafeFolder
