/*
 * Decides whether a path may be changed for the process's user and then makes the change so that
 * other files keep their contents. userFileAccess looks at what stands at the path and sorts it
 * into one of four states; writeUserFile acts on that state, either replacing a file through a
 * temporary one and a rename or creating a new one exclusively. createUserFile skips the sorting
 * and relies on the folder check and the exclusive open. Failures travel back as finished
 * sentences in a reason string. Nothing is cached between calls, so the folder variables and the
 * file system are read anew.
 */
#include "Platform/LaunchServices/UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

// Relative and empty entries are dropped: "/a/::b:/c" gives "/a" and "/c". The fallback stands in
// only for an unset or empty variable, so one that holds nothing but relative entries gives an
// empty list.
QStringList folderList(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList folders;
    for (const QString &folder : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    }
    return folders;
}

// A uid without an account entry, or a lookup that fails, still gives something to show, such as
// "uid 1000".
QString ownerName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

// The system's configuration and data folders, each as written and, where it
// differs, with its links resolved.
QStringList systemFolders()
{
    QStringList folders = folderList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"))
        + folderList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    // Added whatever the variables say, so pointing XDG_CONFIG_DIRS elsewhere doesn't open /etc to
    // changes.
    folders << QStringLiteral("/etc") << QStringLiteral("/usr");
    QStringList result;
    for (const QString &folder : std::as_const(folders)) {
        // Empty for a folder that does not exist; the written form then stands alone.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        for (const QString &form : {folder, canonical}) {
            if (!form.isEmpty() && !result.contains(form))
                result.append(form);
        }
    }
    return result;
}

// Expects a path with its links already resolved, since it compares text only. Returns the first
// matching folder, or an empty string when none holds the path.
QString systemFolderHolding(const QString &path)
{
    for (const QString &folder : systemFolders()) {
        // The added slash keeps the match to whole names: "/usr/share/x" lies in "/usr",
        // "/usrdata/x" does not.
        if (path == folder || path.startsWith(folder + QLatin1Char('/')))
            return folder;
    }
    return {};
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether a folder may take a new file of the user's: it is theirs and lies
// in no system folder (links followed); empty when it may, else why not.
QString folderRefusal(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    struct stat status {};
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("The folder “%1” does not exist.").arg(folder);
    const QString system = systemFolderHolding(canonical);
    if (!system.isEmpty())
        return QStringLiteral("The folder “%1” lies in the system folder “%2”, which Tidewell does not change.")
            .arg(folder, system);
    // The effective uid is the one the kernel gives to files this process creates. Root gets no
    // exception and is refused in another user's folder.
    if (status.st_uid != ::geteuid())
        return QStringLiteral("The folder “%1” belongs to another user (%2); Tidewell makes files only in your own "
                              "folders.")
            .arg(folder, ownerName(status.st_uid));
    return {};
}

// The name stays in the same folder because rename cannot cross file systems. For "/home/u/a.list"
// it is "/home/u/.a.list." followed by a random number in base 36, hidden from plain listings.
QString temporaryNameBeside(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate64(), 36);
}

// One write may take only part of the data, so the loop goes on from what was taken. The fsync
// counts towards success: replaceAtomically must not rename a file over the old one before its
// contents have reached the disk.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // A signal interrupted the call before anything was written; the same piece is tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return ::fsync(fd) == 0;
}

// A new file beside `path` with the data, then renamed over `path` (a file,
// or a link, which goes itself): the mode is `mode` when given (and the
// group `group`, where the user may), else the process's default.
bool replaceAtomically(const QString &path, const QByteArray &data, int mode, gid_t group, QString &reason)
{
    QString temporary;
    int fd = -1;
    // Only a name that is already taken is worth another random name; any other error, such as a
    // full disk or a missing permission, ends the loop at once.
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        temporary = temporaryNameBeside(path);
        // O_EXCL guarantees that the file is new and not someone's link. With a mode to restore it
        // starts as 0600, so nobody else can read the data before fchmod sets the final mode;
        // without one, 0666 is narrowed by the umask.
        fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode >= 0 ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        reason = QStringLiteral("“%1” couldn't be saved: %2").arg(path, errnoText(errno));
        return false;
    }
    bool written = writeAll(fd, data);
    if (written && mode >= 0) {
        if (group != gid_t(-1) && ::fchown(fd, uid_t(-1), group) != 0) {
            // Not a member of the file's group: the file takes the user's own.
        }
        // Comes after fchown, because a change of group may clear the set-user-ID and set-group-ID
        // bits. Unlike the mode given to open, this one is not narrowed by the umask.
        written = ::fchmod(fd, mode_t(mode)) == 0;
    }
    // Kept now, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        // When the data was written it was rename that failed, and its errno is still current;
        // otherwise the saved one tells why. It is read before unlink can change it.
        const int failure = written ? errno : error;
        ::unlink(QFile::encodeName(temporary).constData());
        reason = QStringLiteral("“%1” couldn't be saved: %2").arg(path, errnoText(failure));
        return false;
    }
    return true;
}

// O_EXCL makes the check and the creation one step: anything at the path, even a link to nothing,
// fails the open and stays untouched. If writing fails later, the half-written file is removed
// again.
bool createNew(const QString &path, const QByteArray &data, QString &reason)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = QStringLiteral("“%1” couldn't be created: %2").arg(path, errnoText(errno));
        return false;
    }
    const bool written = writeAll(fd, data);
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(native.constData());
        reason = QStringLiteral("“%1” couldn't be written: %2").arg(path, errnoText(error));
    }
    return written;
}

} // namespace

// The state starts as Refused, so an early return that sets only a reason is a refusal.
UserFileAccess userFileAccess(const QString &path)
{
    UserFileAccess access;
    access.target = path;
    struct stat status {};
    // lstat looks at the link itself. With stat, a link to nothing would pass for Absent.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno != ENOENT) {
            access.reason = QStringLiteral("“%1” cannot be read: %2").arg(path, errnoText(errno));
            return access;
        }
        // With nothing at the path, the folder alone decides between Absent and Refused.
        access.reason = folderRefusal(QFileInfo(path).absolutePath());
        access.state = access.reason.isEmpty() ? UserFileAccess::Absent : UserFileAccess::Refused;
        return access;
    }

    const bool link = S_ISLNK(status.st_mode);
    if (link) {
        // Where the link ends, every link on the way followed.
        const QString target = QFileInfo(path).canonicalFilePath();
        // Set ahead of the checks so that each return in this branch carries it; only a target
        // that passes them all goes on to the common checks below.
        access.state = UserFileAccess::LinkElsewhere;
        // Refills `status` with the target's data, so the owner, mode and link count tested from
        // here on are those of the file the link leads to.
        if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &status) != 0) {
            access.reason = QStringLiteral("“%1” is a link to “%2”, which does not exist.")
                                .arg(path, QFileInfo(path).symLinkTarget());
            return access;
        }
        access.target = target;
        if (!S_ISREG(status.st_mode)) {
            access.reason = QStringLiteral("“%1” is a link to “%2”, which is not a file.").arg(path, target);
            return access;
        }
        const QString system = systemFolderHolding(target);
        if (!system.isEmpty()) {
            access.reason = QStringLiteral("“%1” is a link to “%2”, a file of the system (in “%3”), which Tidewell "
                                           "does not change.")
                                .arg(path, target, system);
            return access;
        }
        if (status.st_uid != ::geteuid()) {
            access.reason = QStringLiteral("“%1” is a link to “%2”, which belongs to another user (%3).")
                                .arg(path, target, ownerName(status.st_uid));
            return access;
        }
    } else if (!S_ISREG(status.st_mode)) {
        access.reason = QStringLiteral("“%1” is not a file.").arg(path);
        return access;
    } else {
        // The file is no link itself, but a folder above it may be, so the resolved path is the
        // one to compare.
        const QString system = systemFolderHolding(QFileInfo(path).canonicalFilePath());
        if (!system.isEmpty()) {
            access.reason = QStringLiteral("“%1” lies in the system folder “%2”, which Tidewell does not change.")
                                .arg(path, system);
            return access;
        }
        if (status.st_uid != ::geteuid()) {
            access.reason = QStringLiteral("“%1” belongs to another user (%2), and Tidewell changes only your own "
                                           "files. Its owner can change it.")
                                .arg(path, ownerName(status.st_uid));
            return access;
        }
    }
    // The user's own file: changed only while its owner may write it.
    if (!(status.st_mode & S_IWUSR)) {
        access.reason = (link ? QStringLiteral("“%1” leads to “%2”, which is read-only").arg(path, access.target)
                              : QStringLiteral("“%1” is read-only").arg(path))
            + QStringLiteral(", so Tidewell leaves it as it is. To change it, make it writable first (chmod u+w).");
        // Replaces LinkElsewhere when the path is a link: the target is the user's own, so
        // writeUserFile must not offer to put a copy in the link's place.
        access.state = UserFileAccess::Refused;
        return access;
    }
    // A file with other names (hard links): a change replaces it with a new
    // file, and the other names would keep the old contents.
    if (status.st_nlink > 1) {
        access.reason = (link ? QStringLiteral("“%1” leads to “%2”, which").arg(path, access.target)
                              : QStringLiteral("“%1”").arg(path))
            + QStringLiteral(" has another name (a hard link), which a change would part from it, the other name "
                             "keeping the old contents; so Tidewell leaves it as it is. To change it, make it a file of "
                             "its own, or a symbolic link, first.");
        access.state = UserFileAccess::Refused;
        return access;
    }
    access.state = UserFileAccess::Own;
    return access;
}

// The path is classified afresh on each call, so a caller may call again with ownCopyAllowed set
// once the user has agreed.
bool writeUserFile(const QString &path, const QByteArray &data, UserFileChange &change)
{
    change.needsOwnCopy = false;
    const UserFileAccess access = userFileAccess(path);
    QString reason;
    bool written = false;
    switch (access.state) {
    case UserFileAccess::Own: {
        struct stat status {};
        if (::stat(QFile::encodeName(access.target).constData(), &status) != 0) {
            reason = QStringLiteral("“%1” cannot be read: %2").arg(access.target, errnoText(errno));
            break;
        }
        // Writing to the target rather than to `path` is what keeps a link a link. The mask drops
        // the file type bits: 0100640 becomes 0640.
        written = replaceAtomically(access.target, data, int(status.st_mode & 07777), status.st_gid, reason);
        break;
    }
    case UserFileAccess::Absent:
        written = createNew(path, data, reason);
        break;
    case UserFileAccess::LinkElsewhere:
        if (!change.ownCopyAllowed) {
            change.needsOwnCopy = true;
            reason = access.reason;
            break;
        }
        // The user's own file in place of the link; what it led to stays.
        reason = folderRefusal(QFileInfo(path).absolutePath());
        // rename replaces the link itself and does not follow it. The mode -1 gives the new file
        // default permissions instead of those of the file the link led to.
        if (reason.isEmpty())
            written = replaceAtomically(path, data, -1, gid_t(-1), reason);
        break;
    case UserFileAccess::Refused:
        reason = access.reason;
        break;
    }
    change.reason = written ? QString() : reason;
    return written;
}

// Existing files need no check here, because createNew fails on them. `reason` may be null and is
// left alone on success.
bool createUserFile(const QString &path, const QByteArray &data, QString *reason)
{
    QString why = folderRefusal(QFileInfo(path).absolutePath());
    const bool created = why.isEmpty() && createNew(path, data, why);
    if (!created && reason)
        *reason = why;
    return created;
}

} // namespace tw
