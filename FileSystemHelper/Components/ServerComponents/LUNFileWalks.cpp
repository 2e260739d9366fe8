#include "LUNFileWalks.h"

#include "LUNPinnedItem.h"
#include "LUNSafeFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace LUNFileWalks {

using tw::Error;
using tw::OptionalError;

LUNFileOperations::StepHook &stepHook()
{
    static LUNFileOperations::StepHook hook;
    return hook;
}

void step(const char *name, int folderFd, const QByteArray &entry)
{
    if (const LUNFileOperations::StepHook &hook = stepHook())
        hook(name, folderFd, entry);
}

bool sameEntry(int fd, const struct stat &seen)
{
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino
        && (opened.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
}

namespace {

// Hands each name of the folder ("." and ".." left out) with its directory
// entry to `each`; errno's value when the reading failed, else 0.
template <typename Each>
int readNames(int folderFd, Each each)
{
    const int copy = ::dup(folderFd);
    DIR *dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        return error;
    }
    int error = 0;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (!(n[0] == '.' && n[1] == 0) && !(n[0] == '.' && n[1] == '.' && n[2] == 0))
            each(*entry);
        errno = 0;
    }
    if (errno != 0)
        error = errno;
    ::closedir(dir);
    return error;
}

} // namespace

std::vector<QByteArray> entriesOf(int folderFd, int &error)
{
    std::vector<QByteArray> names;
    error = readNames(folderFd, [&](const dirent &entry) { names.emplace_back(entry.d_name); });
    return names;
}

std::vector<QByteArray> entriesFoldersLast(int folderFd, int &error)
{
    std::vector<QByteArray> names, folders;
    error = readNames(folderFd, [&](const dirent &entry) {
        struct stat info {};
        const bool folder = entry.d_type == DT_DIR
            || (entry.d_type == DT_UNKNOWN && ::fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(info.st_mode));
        (folder ? folders : names).emplace_back(entry.d_name);
    });
    names.insert(names.end(), std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end()));
    return names;
}

QString join(const QString &base, const char *name)
{
    return base + QLatin1Char('/') + QFile::decodeName(name);
}

Error changed(const QString &path)
{
    const Error error(tw::kPOSIXErrorDomain, EAGAIN,
                      QStringLiteral("%1: The item was changed by someone else while the helper worked on it; "
                                     "the helper stopped.")
                          .arg(path));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

Error mountPoint(const QString &path)
{
    const Error error(tw::kPOSIXErrorDomain, EBUSY, tw::SystemProtection::mountPointDescription(path));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

Error stayed(const QString &path, const tw::RemovalOutcome &outcome)
{
    const bool itself = outcome.kept.size() == 1 && outcome.keptCount == 1 && outcome.kept.first().path == path;
    const QString description = itself
        ? QStringLiteral("%1 stays (%2).").arg(path, tw::verdictReason(outcome.kept.first().reason))
        : QStringLiteral("%1 stays whole, for what it holds: %2.").arg(path, outcome.keptDescription());
    const Error error(tw::kPOSIXErrorDomain, ESTALE, description);
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

std::optional<quint32> generationAt(int holder, const QByteArray &name, const struct stat &as)
{
    if (!S_ISREG(as.st_mode))
        return std::nullopt;
    const ScopedFd file(::openat(holder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || !sameEntry(file.get(), as))
        return std::nullopt;
    int generation = 0;
    if (::ioctl(file.get(), FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    return quint32(generation);
}

UnlinkedFile UnlinkedFile::of(const struct stat &after, std::optional<quint32> generation)
{
    UnlinkedFile file;
    file.device = quint64(after.st_dev);
    file.inode = quint64(after.st_ino);
    file.links = after.st_nlink;
    file.changed = after.st_ctim;
    file.generation = generation;
    return file;
}

bool UnlinkedFile::isAt(int holder, const QByteArray &name, const struct stat &now) const
{
    if (quint64(now.st_dev) != device || quint64(now.st_ino) != inode || now.st_nlink != links
        || now.st_ctim.tv_sec != changed.tv_sec || now.st_ctim.tv_nsec != changed.tv_nsec)
        return false;
    return !generation || generationAt(holder, name, now) == generation;
}

tw::EntryVerdict InsideVerdicts::at(int holder, const QByteArray &name) const
{
    std::optional<qint64> born;
    const std::optional<tw::EntryIdentity> now = tw::EntryIdentity::at(holder, name.constData(), born);
    if (!now)
        return tw::EntryVerdict::Unreadable;
    tw::EntryVerdict verdict = tw::EntryVerdict::Unreadable;
    const auto unlinked = m_unlinked.constFind({now->device, now->inode});
    struct stat status {};
    if (unlinked != m_unlinked.constEnd() && ::fstatat(holder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && unlinked->isAt(holder, name, status))
        verdict = tw::EntryVerdict::Same;
    else if (!m_inside)
        verdict = tw::verdictInside(*now, nullptr, m_scanStarted, born);
    else
        verdict = tw::verdictInside(m_inside->comparable(*now, holder, name.constData(), m_volumes), m_inside.get(),
                                    m_scanStarted, born);
    // What the copy did not take whole stays where it is.
    if (verdict == tw::EntryVerdict::Same && !copiedWhole(*now))
        verdict = tw::EntryVerdict::Changed;
    return verdict;
}

bool InsideVerdicts::copiedWhole(const tw::EntryIdentity &now) const
{
    // The copy notes what it took by its facts alone.
    tw::EntryIdentity facts = now;
    facts.sealKind = tw::Seal::None;
    facts.seal = 0;
    return !m_copied || m_copied->match(facts) == tw::FolderListing::Match::Same;
}

void InsideVerdicts::unlinked(const struct stat &after, std::optional<quint32> generation)
{
    if (after.st_nlink > 0)
        m_unlinked.insert({quint64(after.st_dev), quint64(after.st_ino)}, UnlinkedFile::of(after, generation));
}

namespace {

// Gives an entry taken away its own name back, replacing nothing; beside
// it, under a temporary name, when that is taken again by now. `givenAs`:
// where it is.
bool putBack(int holder, const QByteArray &away, const QByteArray &name, QByteArray &givenAs)
{
    if (renameToFreeName(holder, away, holder, name)) {
        givenAs = name;
        return true;
    }
    for (int attempt = 0; attempt < 16 && errno == EEXIST; ++attempt) {
        const QByteArray beside = temporaryName(name);
        if (renameToFreeName(holder, away, holder, beside)) {
            givenAs = beside;
            return true;
        }
    }
    return false;
}

bool isOverlay(int folderFd)
{
    struct statfs volume {};
    return ::fstatfs(folderFd, &volume) == 0 && static_cast<unsigned long>(volume.f_type) == OVERLAYFS_SUPER_MAGIC;
}

// What stands under a name now, against the entry as looked at: Same while
// it is that entry with the same size, modification time and names (a
// folder: the same folder).
tw::EntryVerdict againstSeen(const struct stat &now, const struct stat &seen)
{
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
        return (now.st_mode & S_IFMT) == (seen.st_mode & S_IFMT) ? tw::EntryVerdict::Replaced
                                                                 : tw::EntryVerdict::KindChanged;
    if ((now.st_mode & S_IFMT) != (seen.st_mode & S_IFMT))
        return tw::EntryVerdict::KindChanged;
    if (S_ISDIR(seen.st_mode))
        return tw::EntryVerdict::Same;
    if (now.st_size != seen.st_size || now.st_nlink != seen.st_nlink || now.st_mtim.tv_sec != seen.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec)
        return tw::EntryVerdict::Changed;
    return tw::EntryVerdict::Same;
}

} // namespace

TakeAway TakeAway::entry(int holder, const QByteArray &name, const struct stat &seen)
{
    TakeAway taken;
    const int flags = S_ISDIR(seen.st_mode) ? AT_REMOVEDIR : 0;
    const bool multiplyLinked = !S_ISDIR(seen.st_mode) && seen.st_nlink > 1;
    // Held from before it moves: what the unlink leaves of a file with other
    // names is read on it.
    LUNPinnedItem pinned;
    if (!pinned.pin(holder, name, LUNItemIdentity::fromStat(seen))) {
        // Another entry stands there already: it is left as it is.
        if (errno == EAGAIN) {
            taken.result = Result::PutBack;
            taken.why = tw::EntryVerdict::Replaced;
            taken.givenAs = name;
        } else {
            taken.error = errno;
        }
        return taken;
    }
    const auto finish = [&](const QByteArray &at) {
        if (multiplyLinked)
            taken.generation = generationAt(holder, at, seen);
        if (::unlinkat(holder, at.constData(), flags) < 0) {
            taken.error = errno;
            return false;
        }
        taken.result = Result::Removed;
        taken.afterKnown = !S_ISDIR(seen.st_mode) && ::fstat(pinned.fd.get(), &taken.after) == 0;
        return true;
    };
    if (isOverlay(holder)) {
        struct stat now {};
        if (::fstatat(holder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) < 0) {
            taken.error = errno;
            return taken;
        }
        const tw::EntryVerdict verdict = pinned.at(holder, name) ? againstSeen(now, seen) : tw::EntryVerdict::Replaced;
        if (verdict != tw::EntryVerdict::Same) {
            taken.result = Result::PutBack;
            taken.why = verdict;
            taken.givenAs = name;
            return taken;
        }
        finish(name);
        return taken;
    }
    QByteArray away;
    for (int attempt = 0; attempt < 16; ++attempt) {
        away = temporaryName(name);
        if (renameToFreeName(holder, name, holder, away))
            break;
        away.clear();
        if (errno != EEXIST) {
            taken.error = errno;
            return taken;
        }
    }
    if (away.isEmpty()) {
        taken.error = EEXIST;
        return taken;
    }
    step("taken away", holder, away);
    struct stat now {};
    tw::EntryVerdict verdict = tw::EntryVerdict::Replaced;
    if (::fstatat(holder, away.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        verdict = pinned.at(holder, away) ? againstSeen(now, seen)
                                          : ((now.st_mode & S_IFMT) == (seen.st_mode & S_IFMT)
                                                 ? tw::EntryVerdict::Replaced
                                                 : tw::EntryVerdict::KindChanged);
    if (verdict == tw::EntryVerdict::Same) {
        if (finish(away))
            return taken;
        // A folder something was made in meanwhile stays for what it holds;
        // what could not be unlinked for another reason fails. Either way it
        // takes its own name back.
        const int code = taken.error;
        const bool holds = code == ENOTEMPTY || code == EEXIST;
        if (!putBack(holder, away, name, taken.givenAs))
            taken.givenAs = away;
        taken.error = code;
        if (holds) {
            taken.result = Result::PutBack;
            taken.why = tw::EntryVerdict::MadeSince;
        }
        return taken;
    }
    // Not what was judged: back under its own name.
    taken.result = Result::PutBack;
    taken.why = verdict;
    if (!putBack(holder, away, name, taken.givenAs)) {
        taken.givenAs = away;
        qWarning("Could not put “%s” back under its name; it stays as “%s”", name.constData(), away.constData());
    }
    return taken;
}

void Removed::add(const QString &path)
{
    if (++count <= 20)
        firstPaths.append(path);
}

void Removed::take(const QString &path)
{
    if (count <= 0)
        return;
    --count;
    firstPaths.removeOne(path);
}

QString quotedPaths(qint64 count, const QStringList &firstPaths)
{
    QString quoted = QStringLiteral("“") + firstPaths.join(QStringLiteral("”, “")) + QStringLiteral("”");
    if (count > firstPaths.size())
        quoted += QStringLiteral(" and %1 more").arg(count - firstPaths.size());
    return quoted;
}

Error partlyRemoved(const Error &error, const Removed &removed)
{
    if (removed.count == 0)
        return error;
    // The error's own text may end without a full stop ("Unable to remove").
    QString first = error.localizedDescription;
    if (!first.isEmpty() && !first.endsWith(QLatin1Char('.')) && !first.endsWith(QLatin1Char('!'))
        && !first.endsWith(QLatin1Char('?')))
        first += QLatin1Char('.');
    if (!first.isEmpty())
        first += QLatin1Char(' ');
    Error result = error;
    result.localizedDescription = QStringLiteral("%1Only part was removed: %2 item(s) are gone (%3); everything else is still there.")
                                      .arg(first, QString::number(removed.count), quotedPaths(removed.count, removed.firstPaths));
    return result;
}

WalkMounts::WalkMounts(const tw::SystemProtection::MountPoints *start)
    : m_mounts(start ? *start : tw::SystemProtection::currentMountPoints())
{
}

bool WalkMounts::namesMountPoint(int holder, const QByteArray &entry)
{
    m_mounts = tw::SystemProtection::currentMountPoints(m_mounts);
    return tw::SystemProtection::namesMountPoint(holder, entry, m_mounts);
}

bool WalkMounts::isMountPoint(int holder, const QByteArray &entry, const struct stat &folder, const struct stat &info)
{
    m_mounts = tw::SystemProtection::currentMountPoints(m_mounts);
    return tw::SystemProtection::isMountPoint(holder, entry, folder, info, m_mounts);
}

namespace {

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
    bool keeps = false; // holds what stays
};

// Opens the folder `entry` of holder, looked at as `info`, as a walk's next
// level on `stack`, with its entries read; whether it did. A folder nested
// too deep, one that cannot be opened and one that is another entry once
// opened (the error `swapped` makes) are noted and not entered; a list of
// entries read only in part is noted, and the level is entered all the same.
bool enterLevel(std::vector<Level> &stack, int holder, const QByteArray &entry, const QString &path,
                const struct stat &info, const std::function<void(const Error &)> &note,
                Error (*swapped)(const QString &path))
{
    if (stack.size() >= kMaximumDepth) {
        note(tooDeep(path));
        return false;
    }
    Level level;
    level.fd.reset(::openat(holder, entry.constData(), kFolderFlags));
    if (!level.fd.valid()) {
        note(Error::fromErrno(errno, path));
        return false;
    }
    if (!sameEntry(level.fd.get(), info)) {
        note(swapped(path));
        return false;
    }
    int listError = 0;
    level.children = entriesFoldersLast(level.fd.get(), listError);
    if (listError)
        note(Error::fromErrno(listError, path));
    level.name = entry;
    level.path = path;
    level.info = info;
    stack.push_back(std::move(level));
    return true;
}

QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Opens (O_PATH) the entry just made under name, which must still be what
// was made: of that type, the helper's own, with no other name. -1 if not.
int openMade(int holder, const QByteArray &name, mode_t type)
{
    ScopedFd fd(::openat(holder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat made {};
    if (!fd.valid() || ::fstat(fd.get(), &made) < 0 || (made.st_mode & S_IFMT) != type || made.st_uid != ::geteuid()
        || made.st_nlink != 1)
        return -1;
    return fd.release();
}

Error refused(const QString &path, const QString &reason)
{
    const Error error(tw::kPOSIXErrorDomain, EPERM, QStringLiteral("%1: %2").arg(path, reason));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

// What a copy keeps of its source's rights.
struct CopyRules {
    bool setIdsHonoured = false; // the source's volume is mounted without nosuid
    bool setIdsWanted = false;   // the caller's rule allows them where the copy goes
};

// A copy keeps set-uid (set-gid) only where the caller allows it, where the
// bit meant something on the source, whose volume honours it, and where it
// means the same on the copy, which has the source's owner (group): a copy
// made as root never runs as root unless root's own program did. On a folder
// set-gid only hands the group on.
mode_t copiedMode(const struct stat &source, const struct stat &copy, const CopyRules &rules)
{
    mode_t mode = source.st_mode & 07777;
    if (S_ISDIR(source.st_mode))
        return mode;
    const bool kept = rules.setIdsHonoured && rules.setIdsWanted;
    if (!kept || copy.st_uid != source.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (!kept || copy.st_gid != source.st_gid)
        mode &= ~mode_t(S_ISGID);
    return mode;
}

// Gives the copy open as fd its source's owner, mode and times, through the
// descriptor; pathOnly: an O_PATH descriptor (a FIFO or a link). Whether the
// owner (and group) could be given.
bool copyAttributes(int fd, bool pathOnly, const struct stat &source, const CopyRules &rules)
{
    // A copy made without privileges belongs to its maker.
    const bool owned = pathOnly ? ::fchownat(fd, "", source.st_uid, source.st_gid, AT_EMPTY_PATH) == 0
                                : ::fchown(fd, source.st_uid, source.st_gid) == 0;
    struct stat copy {};
    if (::fstat(fd, &copy) == 0 && !S_ISLNK(copy.st_mode)) {
        const mode_t mode = copiedMode(source, copy, rules);
        if (pathOnly)
            ::chmod(procPath(fd).constData(), mode); // the file fd holds, never a name
        else
            ::fchmod(fd, mode);
    }
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (pathOnly)
        ::utimensat(fd, "", times, AT_EMPTY_PATH);
    else
        ::futimens(fd, times);
    return owned;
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

// Copies one entry that is not a folder; targetName must not exist. `made`
// (when asked) is what was made, as made.
OptionalError copyEntry(int sourceParent, const QByteArray &sourceName, const QString &sourcePath,
                        const struct stat &info, int targetParent, const QByteArray &targetName, const CopyRules &rules,
                        std::optional<LUNItemIdentity> *made)
{
    if (S_ISREG(info.st_mode)) {
        ScopedFd source(::openat(sourceParent, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!source.valid())
            return Error::fromErrno(errno, sourcePath);
        if (!sameEntry(source.get(), info)) // swapped for something else since it was looked at
            return changed(sourcePath);
        ScopedFd target(::openat(targetParent, targetName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
        if (!target.valid())
            return Error::fromErrno(errno, sourcePath);
        if (made)
            *made = LUNItemIdentity::of(target.get());
        step("created", targetParent, targetName);
        struct stat created {};
        if (::fstat(target.get(), &created) < 0 || !S_ISREG(created.st_mode))
            return changed(sourcePath);
        if (!copyData(source.get(), target.get()))
            return Error::fromErrno(errno, sourcePath);
        copyAttributes(target.get(), false, info, rules);
        if (made)
            *made = LUNItemIdentity::of(target.get());
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        ScopedFd source(::openat(sourceParent, sourceName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!source.valid())
            return Error::fromErrno(errno, sourcePath);
        if (!sameEntry(source.get(), info))
            return changed(sourcePath);
        QByteArray text(qsizetype(info.st_size > 0 ? info.st_size : 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(source.get(), "", text.data(), size_t(text.size()));
        if (length < 0)
            return Error::fromErrno(errno, sourcePath);
        text.truncate(length);
        if (::symlinkat(text.constData(), targetParent, targetName.constData()) < 0)
            return Error::fromErrno(errno, sourcePath);
        step("created", targetParent, targetName);
        ScopedFd link(openMade(targetParent, targetName, S_IFLNK));
        if (!link.valid())
            return changed(sourcePath);
        if (made)
            *made = LUNItemIdentity::of(link.get());
        copyAttributes(link.get(), true, info, rules);
        if (made)
            *made = LUNItemIdentity::of(link.get());
        return std::nullopt;
    }
    if (S_ISFIFO(info.st_mode)) {
        if (info.st_uid == 0)
            return refused(sourcePath, QStringLiteral("The helper does not copy a FIFO of root's; it makes FIFOs only as a user's."));
        if (::mknodat(targetParent, targetName.constData(), S_IFIFO | 0600, 0) < 0)
            return Error::fromErrno(errno, sourcePath);
        step("created", targetParent, targetName);
        ScopedFd fifo(openMade(targetParent, targetName, S_IFIFO));
        if (!fifo.valid())
            return changed(sourcePath);
        if (made)
            *made = LUNItemIdentity::of(fifo.get());
        if (!copyAttributes(fifo.get(), true, info, rules)) {
            ::unlinkat(targetParent, targetName.constData(), 0);
            return refused(sourcePath, QStringLiteral("The FIFO's copy could not be given to its owner, so it was not made."));
        }
        if (made)
            *made = LUNItemIdentity::of(fifo.get());
        return std::nullopt;
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return refused(sourcePath, QStringLiteral("The helper does not copy device nodes."));
    return Error::fromErrno(ENOTSUP, sourcePath);
}

} // namespace

void removeAt(int parentFd, const QByteArray &name, const QString &displayPath, OptionalError &first, Removed *removed,
              const tw::SystemProtection::MountPoints *mounts, const LUNItemIdentity *expected,
              const tw::ListedEntry *listed, tw::RemovalOutcome *outcome,
              std::shared_ptr<const tw::FolderListing> copied)
{
    auto note = [&](const Error &error) {
        if (!first)
            first = error;
    };
    const bool judged = listed && outcome;
    std::optional<InsideVerdicts> inside;
    if (judged)
        inside.emplace(*listed, std::move(copied));
    std::vector<Level> stack;
    WalkMounts walkMounts(mounts);
    // An entry that stays keeps the folder holding it, and so every folder
    // up to the listed one; the listed entry itself staying is a refusal.
    auto keep = [&](const QString &path, tw::EntryVerdict reason) {
        outcome->keep(path, reason);
        if (stack.empty())
            outcome->refused = true;
        else
            stack.back().keeps = true;
    };
    // Takes an entry away (TakeAway: out of reach, judged again, unlinked)
    // and counts it; one that is not what was looked at stays, named, and
    // one that cannot be unlinked keeps the folder holding it.
    auto take = [&](int holder, const QByteArray &entry, const QString &path, const struct stat &seen, quint64 bytes) {
        const TakeAway taken = TakeAway::entry(holder, entry, seen);
        if (taken.result == TakeAway::Result::Removed) {
            if (removed)
                removed->add(path);
            if (outcome)
                outcome->remove(bytes);
            if (inside && taken.afterKnown)
                inside->unlinked(taken.after, taken.generation);
            return;
        }
        const QString where = taken.givenAs.isEmpty() || taken.givenAs == entry
            ? path
            : join(QFileInfo(path).path(), taken.givenAs.constData());
        if (taken.result == TakeAway::Result::PutBack && judged)
            keep(where, taken.why);
        else if (taken.error)
            note(Error::fromErrno(taken.error, path));
        else
            note(changed(where));
        if (!stack.empty())
            stack.back().keeps = true;
    };
    // Removes a non-folder at once, or opens a folder as a new level.
    auto visit = [&](int holder, const QByteArray &entry, const QString &path, const LUNItemIdentity *must) {
        struct stat info {}, folder {};
        if (walkMounts.namesMountPoint(holder, entry)) {
            if (judged)
                keep(path, tw::EntryVerdict::HoldsVolume);
            else
                note(mountPoint(path));
            return;
        }
        if (::fstatat(holder, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0 || ::fstat(holder, &folder) < 0) {
            note(Error::fromErrno(errno, path));
            return;
        }
        // A mount point is that, whatever else it is: a volume mounted since
        // the scan is named as the volume it holds.
        if (walkMounts.isMountPoint(holder, entry, folder, info)) {
            if (judged)
                keep(path, tw::EntryVerdict::HoldsVolume);
            else
                note(mountPoint(path));
            return;
        }
        if (judged) {
            // What stands there now, against what the list showed: the listed
            // entry itself by its identity, an entry inside it by the scan's
            // listing of the folder.
            tw::EntryVerdict verdict = tw::EntryVerdict::Unreadable;
            if (!stack.empty())
                verdict = inside->at(holder, entry);
            else if (const std::optional<tw::EntryIdentity> now = tw::EntryIdentity::at(holder, entry.constData(), listed->identity)) {
                verdict = tw::verdict(listed->identity, now);
                if (verdict == tw::EntryVerdict::Same && !inside->copiedWhole(*now))
                    verdict = tw::EntryVerdict::Changed;
            }
            if (verdict != tw::EntryVerdict::Same) {
                keep(path, verdict);
                return;
            }
        }
        if (must && !must->sameEntry(info)) {
            note(changed(path));
            return;
        }
        if (!S_ISDIR(info.st_mode)) {
            // A name of a file that keeps another frees nothing: its bytes
            // count with its last name.
            take(holder, entry, path, info, info.st_nlink > 1 ? 0 : quint64(info.st_size));
            return;
        }
        const auto swapped = [](const QString &at) { return Error::fromErrno(EAGAIN, at); };
        if (enterLevel(stack, holder, entry, path, info, note, swapped))
            step("listed", stack.back().fd.get(), entry);
    };

    visit(parentFd, name, displayPath, expected);
    while (!stack.empty()) {
        Level &top = stack.back();
        if (top.next < top.children.size()) {
            const QByteArray child = top.children[top.next++];
            visit(top.fd.get(), child, join(top.path, child.constData()), nullptr); // may grow the stack
            continue;
        }
        const QByteArray folder = top.name;
        const QString path = top.path;
        const bool keeps = top.keeps;
        const struct stat seen = top.info;
        stack.pop_back();
        if (keeps) {
            // It holds what stays: it stays too, and so does its folder.
            if (!stack.empty())
                stack.back().keeps = true;
            continue;
        }
        take(stack.empty() ? parentFd : stack.back().fd.get(), folder, path, seen, 0);
    }
}

void surveyAt(int parentFd, const QByteArray &name, const QString &displayPath, const LUNItemIdentity &expected,
              const tw::ListedEntry *listed, tw::RemovalOutcome &outcome, OptionalError &first)
{
    auto note = [&](const Error &error) {
        if (!first)
            first = error;
    };
    std::vector<Level> stack;
    WalkMounts walkMounts;
    std::optional<InsideVerdicts> inside;
    if (listed)
        inside.emplace(*listed);
    struct stat top {};
    if (::fstatat(parentFd, name.constData(), &top, AT_SYMLINK_NOFOLLOW) < 0) {
        note(Error::fromErrno(errno, displayPath));
        return;
    }
    if (!expected.sameEntry(top)) {
        note(changed(displayPath));
        return;
    }
    if (!S_ISDIR(top.st_mode))
        return;
    enterLevel(stack, parentFd, name, displayPath, top, note, changed);
    while (!stack.empty() && !first) {
        Level &level = stack.back();
        if (level.next >= level.children.size()) {
            stack.pop_back();
            continue;
        }
        const QByteArray child = level.children[level.next++];
        const int holder = level.fd.get();
        const QString path = join(level.path, child.constData());
        struct stat info {}, folder {};
        if (walkMounts.namesMountPoint(holder, child)) {
            outcome.keep(path, tw::EntryVerdict::HoldsVolume);
            continue;
        }
        if (::fstatat(holder, child.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0 || ::fstat(holder, &folder) < 0) {
            note(Error::fromErrno(errno, path));
            continue;
        }
        if (walkMounts.isMountPoint(holder, child, folder, info)) {
            outcome.keep(path, tw::EntryVerdict::HoldsVolume);
            continue;
        }
        if (inside) {
            const tw::EntryVerdict verdict = inside->at(holder, child);
            if (verdict != tw::EntryVerdict::Same) {
                outcome.keep(path, verdict);
                continue;
            }
        }
        if (S_ISDIR(info.st_mode))
            enterLevel(stack, holder, child, path, info, note, changed); // may grow the stack
    }
}

OptionalError copyAt(int sourceParent, const QByteArray &sourceName, const QString &sourcePath,
                     const LUNItemIdentity &checked, int targetParent, const QByteArray &targetName,
                     bool keepSetIds, std::optional<LUNItemIdentity> &made, const tw::ListedEntry *listed,
                     tw::FolderListing::Builder *copied)
{
    std::optional<InsideVerdicts> inside;
    if (listed)
        inside.emplace(*listed);
    // Notes a source entry the copy took whole: as looked at before it was
    // copied, and as it still is.
    const auto tookWhole = [&](int holder, const QByteArray &entry, const struct stat &before) {
        if (!copied)
            return;
        const std::optional<tw::EntryIdentity> now = tw::EntryIdentity::at(holder, entry.constData());
        if (now && *now == tw::EntryIdentity::fromStat(before))
            copied->add(*now);
    };
    struct CopyLevel {
        Level source;
        ScopedFd target;
    };
    std::vector<CopyLevel> stack;
    WalkMounts walkMounts(nullptr);
    // The walk never enters a mount point, so every entry lies on the
    // source's own volume.
    struct statvfs volume {};
    CopyRules rules;
    rules.setIdsHonoured = ::fstatvfs(sourceParent, &volume) == 0 && !(volume.f_flag & ST_NOSUID);
    rules.setIdsWanted = keepSetIds;
    // Copies a non-folder at once, or makes the folder and opens both as a
    // new level.
    auto visit = [&](int fromHolder, const QByteArray &fromName, const QString &path, int toHolder,
                     const QByteArray &toName, const LUNItemIdentity *must,
                     std::optional<LUNItemIdentity> *madeHere) -> OptionalError {
        struct stat info {}, folder {};
        if (walkMounts.namesMountPoint(fromHolder, fromName))
            return mountPoint(path);
        if (::fstatat(fromHolder, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0
            || ::fstat(fromHolder, &folder) < 0)
            return Error::fromErrno(errno, path);
        if (must && !must->sameEntry(info))
            return changed(path);
        if (walkMounts.isMountPoint(fromHolder, fromName, folder, info))
            return mountPoint(path);
        // Inside a listed folder, only what the listing holds unchanged is
        // copied: the rest is not the list's, and stays where it is.
        if (inside && !stack.empty() && inside->at(fromHolder, fromName) != tw::EntryVerdict::Same)
            return std::nullopt;
        if (!S_ISDIR(info.st_mode)) {
            OptionalError error = copyEntry(fromHolder, fromName, path, info, toHolder, toName, rules, madeHere);
            if (!error)
                tookWhole(fromHolder, fromName, info);
            return error;
        }
        if (stack.size() >= kMaximumDepth)
            return tooDeep(path);
        CopyLevel level;
        level.source.fd.reset(::openat(fromHolder, fromName.constData(), kFolderFlags));
        if (!level.source.fd.valid())
            return Error::fromErrno(errno, path);
        if (!sameEntry(level.source.fd.get(), info))
            return changed(path);
        int listError = 0;
        level.source.children = entriesOf(level.source.fd.get(), listError);
        if (listError)
            return Error::fromErrno(listError, path);
        step("listed", level.source.fd.get(), fromName);
        if (::mkdirat(toHolder, toName.constData(), 0700) < 0)
            return Error::fromErrno(errno, path);
        step("created", toHolder, toName);
        level.target.reset(LUNSafeFolder::openNewFolder(toHolder, toName));
        if (!level.target.valid())
            return errno == EAGAIN ? changed(path) : Error::fromErrno(errno, path);
        if (madeHere)
            *madeHere = LUNItemIdentity::of(level.target.get());
        if (copied)
            copied->add(info);
        level.source.path = path;
        level.source.info = info;
        stack.push_back(std::move(level));
        return std::nullopt;
    };

    made.reset();
    if (auto error = visit(sourceParent, sourceName, sourcePath, targetParent, targetName, &checked, &made))
        return error;
    while (!stack.empty()) {
        CopyLevel &top = stack.back();
        if (top.source.next < top.source.children.size()) {
            const QByteArray child = top.source.children[top.source.next++];
            if (auto error = visit(top.source.fd.get(), child, join(top.source.path, child.constData()),
                                   top.target.get(), child, nullptr, nullptr))
                return error;
            continue;
        }
        copyAttributes(top.target.get(), false, top.source.info, rules);
        stack.pop_back();
    }
    return std::nullopt;
}

QByteArray temporaryName(const QByteArray &name)
{
    return QByteArray(".") + name.left(200) + ".tidewell-"
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

namespace {

Error notJournalled(const QString &path)
{
    return Error(tw::kPOSIXErrorDomain, EIO,
                 QStringLiteral("%1: The helper cannot record the folder it would work in, so it does not start.")
                     .arg(path));
}

} // namespace

OptionalError Staging::make(int holderFd, const QByteArray &folderPath, const QByteArray &forName, const QString &path,
                            const Taking *taking)
{
    holder = holderFd;
    holderPath = QFile::decodeName(folderPath);
    name = temporaryName(forName);
    journal = {};
    struct stat folder {}, from {};
    if (::fstat(holder, &folder) < 0 || (taking && ::fstat(taking->folder, &from) < 0))
        return Error::fromErrno(errno, path);
    journal.folder = folderPath;
    journal.device = quint64(folder.st_dev);
    journal.inode = quint64(folder.st_ino);
    journal.name = name;
    if (taking)
        journal.move = LUNCopyJournal::Move{taking->folderPath, quint64(from.st_dev), quint64(from.st_ino),
                                            taking->name, taking->item, taking->replaced};
    // Recorded before it is made: a helper killed right after the mkdir
    // leaves a folder the next start knows.
    if (!LUNCopyJournal::begin(journal))
        return notJournalled(path);
    if (::mkdirat(holder, name.constData(), 0700) < 0) {
        const int code = errno;
        LUNCopyJournal::end(journal);
        return Error::fromErrno(code, path);
    }
    step("staged", holder, name);
    // Whatever stands under the name unless it is the folder just made is
    // not the helper's: left alone, neither used nor emptied nor removed.
    fd.reset(LUNSafeFolder::openNewFolder(holder, name));
    const std::optional<LUNItemIdentity> made = fd.valid() ? LUNItemIdentity::of(fd.get()) : std::nullopt;
    if (!made) {
        const int code = errno;
        fd.reset();
        LUNCopyJournal::end(journal);
        return code == EAGAIN || code == ENOENT || code == ENOTDIR || code == ELOOP ? changed(path)
                                                                                      : Error::fromErrno(code, path);
    }
    identity = *made;
    // Recorded as made before anything is put in it.
    journal.made = identity;
    if (!LUNCopyJournal::update(journal)) {
        remove(path);
        return notJournalled(path);
    }
    return std::nullopt;
}

void Staging::own(const QByteArray &entry, const LUNItemIdentity &as)
{
    m_own.emplace_back(entry, as);
}

QString Staging::path() const
{
    return holderPath + QLatin1Char('/') + QFile::decodeName(name);
}

bool renameToFreeName(int fromFd, const QByteArray &from, int toFd, const QByteArray &to)
{
    if (::renameat2(fromFd, from.constData(), toFd, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat taken {};
    if (::fstatat(toFd, to.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFd, from.constData(), toFd, to.constData()) == 0;
}

bool Staging::giveBack(const QByteArray &entry, int holderFd, const QByteArray &as, QByteArray *givenAs)
{
    if (renameToFreeName(fd.get(), entry, holderFd, as)) {
        if (givenAs)
            *givenAs = as;
        return true;
    }
    for (int attempt = 0; attempt < 16 && errno == EEXIST; ++attempt) {
        const QByteArray beside = temporaryName(as);
        if (renameToFreeName(fd.get(), entry, holderFd, beside)) {
            if (givenAs)
                *givenAs = beside;
            return true;
        }
    }
    const int code = errno;
    if (code != ENOENT)
        qWarning("Could not put back “%s”; it is kept in the helper's folder “%s”", entry.constData(),
                 qPrintable(path()));
    errno = code;
    return false;
}

bool Staging::remove(const QString &path)
{
    if (!fd.valid())
        return true;
    for (const auto &[entry, as] : m_own) {
        const std::optional<LUNItemIdentity> standing = LUNItemIdentity::at(fd.get(), entry);
        if (!standing || !standing->sameEntry(as))
            continue;
        OptionalError ignored;
        removeAt(fd.get(), entry, path, ignored, nullptr, nullptr, &as);
    }
    m_own.clear();
    int listError = 0;
    const bool empty = entriesOf(fd.get(), listError).empty() && listError == 0;
    const ScopedFd folder(fd.release());
    const std::optional<LUNItemIdentity> standing = LUNItemIdentity::at(holder, name);
    const bool removed = empty && standing && standing->sameEntry(identity)
        && ::unlinkat(holder, name.constData(), AT_REMOVEDIR) == 0;
    // Gone, or left on purpose: either way nothing more for the sweep.
    LUNCopyJournal::end(journal);
    if (removed)
        return true;
    if (!empty) {
        qWarning("The helper's folder “%s” holds what the helper may not take away; it is left for an administrator",
                 qPrintable(this->path()));
        return false;
    }
    qWarning("The helper's folder “%s” was renamed by someone else; it is left where it went, empty",
             qPrintable(this->path()));
    return true;
}

namespace {

QString pathIn(const QByteArray &folder, const QByteArray &name)
{
    return QFile::decodeName(folder == "/" ? "/" + name : folder + '/' + name);
}

// Empties a move's staging folder (open as `staging`, the one journalled):
// what the destination held when checked goes, the moved item goes back to
// where it was taken from, and anything else (or an item whose folder is not
// the one recorded any more) goes beside the destination. Settled once the
// folder is gone or left empty; while it holds what could not be given back
// its entry stays.
bool giveBackWhatAMoveTook(const LUNCopyJournal::Entry &entry, int holderFd, const QByteArray &name, ScopedFd staging,
                           const QString &path)
{
    const LUNCopyJournal::Move &move = *entry.move;
    Staging kept;
    kept.holder = holderFd;
    kept.holderPath = QFile::decodeName(entry.folder);
    kept.name = name;
    kept.identity = *entry.made;
    kept.fd = std::move(staging);
    int listError = 0;
    for (const QByteArray &child : entriesOf(kept.fd.get(), listError)) {
        const std::optional<LUNItemIdentity> inside = LUNItemIdentity::at(kept.fd.get(), child);
        if (!inside)
            continue;
        if (move.replaced && inside->sameItem(*move.replaced)) {
            kept.own(child, *inside);
            continue;
        }
        QByteArray givenAs;
        if (inside->sameEntry(move.item)) {
            ScopedFd from(LUNSafeFolder::open(move.folder));
            struct stat info {};
            if (from.valid() && ::fstat(from.get(), &info) == 0 && quint64(info.st_dev) == move.device
                && quint64(info.st_ino) == move.inode && kept.giveBack(child, from.get(), move.name, &givenAs)) {
                qInfo("Put back “%s”, which an interrupted move had taken", qPrintable(pathIn(move.folder, givenAs)));
                continue;
            }
        }
        if (kept.giveBack(child, holderFd, temporaryName(child), &givenAs))
            qWarning("Put “%s”, which an interrupted move left in the helper's folder, beside its destination",
                     qPrintable(pathIn(entry.folder, givenAs)));
    }
    // The journal entry is the sweep's to end (the folder has no entry of
    // its own here).
    return kept.remove(path);
}

// Where the staging folder an entry made stands now in the folder open as
// holderFd: under its name, or (renamed by the folder's owner, who cannot
// take it out of the folder: it is root's and closed) under another name
// there. Empty when it is in the folder no more.
std::optional<QByteArray> findStaging(int holderFd, const LUNCopyJournal::Entry &entry)
{
    const auto isMade = [&](const QByteArray &name) {
        const std::optional<LUNItemIdentity> standing = LUNItemIdentity::at(holderFd, name);
        return standing && standing->sameEntry(*entry.made) && standing->owner == entry.made->owner;
    };
    if (isMade(entry.name))
        return entry.name;
    int listError = 0;
    for (const QByteArray &name : entriesOf(holderFd, listError)) {
        if (isMade(name))
            return name;
    }
    return std::nullopt;
}

enum class Swept { Settled, Kept };

// One entry of the journal: only in the very folder recorded (known by its
// device and inode), on the staging folder made there, wherever in that
// folder it stands now (or, journalled before it was opened, a folder under
// its name as closed and empty as that one). An entry whose folder is not
// reachable now (moved, or hidden under a mount) is kept: what it made may
// still hold a user's item.
Swept sweep(const LUNCopyJournal::Entry &entry)
{
    if (entry.name.isEmpty()) {
        qWarning("Dropped a staging journal entry the helper cannot use: %s", qPrintable(entry.file));
        return Swept::Settled;
    }
    const QString path = pathIn(entry.folder, entry.name);
    ScopedFd folder(LUNSafeFolder::open(entry.folder));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || quint64(info.st_dev) != entry.device
        || quint64(info.st_ino) != entry.inode) {
        // A folder made nothing in before the kill can hide nothing.
        if (!entry.made) {
            qWarning("Dropped the staging journal entry of %s: its folder is not the one recorded, and nothing "
                     "was put in it", qPrintable(path));
            return Swept::Settled;
        }
        qWarning("Kept for a later try: %s, whose folder is not the one recorded now (moved, or under a mount)",
                 qPrintable(path));
        return Swept::Kept;
    }
    if (!entry.made) {
        const ScopedFd made(LUNSafeFolder::openNewFolder(folder.get(), entry.name));
        if (made.valid() && ::unlinkat(folder.get(), entry.name.constData(), AT_REMOVEDIR) == 0)
            qInfo("Removed the empty folder of an interrupted operation: %s", qPrintable(path));
        else if (LUNItemIdentity::at(folder.get(), entry.name))
            qWarning("Left alone: %s is not the empty folder an interrupted operation made there", qPrintable(path));
        return Swept::Settled;
    }
    const std::optional<QByteArray> name = findStaging(folder.get(), entry);
    if (!name) {
        if (LUNItemIdentity::at(folder.get(), entry.name))
            qWarning("Left alone: %s is not the folder an interrupted operation made there", qPrintable(path));
        return Swept::Settled;
    }
    const QString standing = pathIn(entry.folder, *name);
    if (entry.move) {
        ScopedFd staging(::openat(folder.get(), name->constData(), kFolderFlags));
        const std::optional<LUNItemIdentity> opened = staging.valid() ? LUNItemIdentity::of(staging.get()) : std::nullopt;
        if (!opened || !opened->sameEntry(*entry.made)) {
            qWarning("Kept for a later try: %s could not be opened", qPrintable(standing));
            return Swept::Kept;
        }
        if (giveBackWhatAMoveTook(entry, folder.get(), *name, std::move(staging), standing))
            return Swept::Settled;
        qWarning("Kept for a later try: %s still holds what an interrupted move took", qPrintable(standing));
        return Swept::Kept;
    }
    // A copy or a missing folder's making: everything in it is the helper's.
    OptionalError error;
    removeAt(folder.get(), *name, standing, error, nullptr, nullptr, &*entry.made);
    if (error) {
        qWarning("Kept for a later try: the leftover of an interrupted operation: %s",
                 qPrintable(error->localizedDescription));
        return Swept::Kept;
    }
    qInfo("Removed the leftover of an interrupted operation: %s", qPrintable(standing));
    return Swept::Settled;
}

// The journal files of entries a sweep is at, so that a sweep stuck on an
// unanswering mount is not started again beside itself. Never freed: a
// stuck sweep may outlive everything else.
struct SweepsUnderway {
    std::mutex mutex;
    QSet<QString> files;
};

SweepsUnderway &sweepsUnderway()
{
    static auto *underway = new SweepsUnderway;
    return *underway;
}

} // namespace

QList<LUNCopyJournal::Entry> sweepStagingLeftovers(const QList<LUNCopyJournal::Entry> &entries,
                                                   std::chrono::milliseconds bound)
{
    QList<LUNCopyJournal::Entry> kept;
    for (const LUNCopyJournal::Entry &entry : entries) {
        if (!QFile::exists(entry.file))
            continue;
        SweepsUnderway &underway = sweepsUnderway();
        {
            const std::lock_guard lock(underway.mutex);
            if (underway.files.contains(entry.file)) {
                kept.append(entry);
                continue;
            }
            underway.files.insert(entry.file);
        }
        // On a thread of its own, so that a mount that does not answer the
        // sweep's looks holds this entry only.
        auto done = std::make_shared<std::promise<Swept>>();
        std::future<Swept> result = done->get_future();
        std::thread([entry, done] {
            const Swept swept = sweep(entry);
            if (swept == Swept::Settled)
                LUNCopyJournal::end(entry);
            {
                SweepsUnderway &underway = sweepsUnderway();
                const std::lock_guard lock(underway.mutex);
                underway.files.remove(entry.file);
            }
            done->set_value(swept);
        }).detach();
        if (result.wait_for(bound) != std::future_status::ready) {
            qWarning("Kept for a later try: the sweep of %s has not ended", qPrintable(pathIn(entry.folder, entry.name)));
            kept.append(entry);
        } else if (result.get() == Swept::Kept) {
            kept.append(entry);
        }
    }
    return kept;
}

void sweepStagingLeftoversWhileServing(QList<LUNCopyJournal::Entry> leftovers)
{
    if (leftovers.isEmpty())
        return;
    std::thread([leftovers = std::move(leftovers)]() mutable {
        for (;;) {
            leftovers = sweepStagingLeftovers(leftovers, kSweepBound);
            if (leftovers.isEmpty())
                return;
            qWarning("%lld staging journal entries are kept; they are tried again in %lld minutes",
                     qlonglong(leftovers.size()), qlonglong(kSweepRetry.count()));
            std::this_thread::sleep_for(kSweepRetry);
        }
    }).detach();
}

void removeStagingLeftovers()
{
    sweepStagingLeftovers(LUNCopyJournal::entries(), std::chrono::hours(24));
}

} // namespace LUNFileWalks
