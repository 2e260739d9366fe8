/*
 * Decides which commands may run as root and turns each into full program paths with arguments.
 * resolve() first refuses what the command table gives to the user, then maps paths that have a
 * root row through that table, and accepts other paths only when the protected settings list them.
 * Each program it returns has passed openExecutable(), which walks the path from "/" by
 * descriptors through folders that only root can change. Failures come back as nullopt with an
 * optional error, or as -1 with errno set.
 */
#include "LUNCommandAllowList.h"

#include "core/XPC/LUNHelperProtocol.h"

#include "Platform/Foundation/CommandTable.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/ServiceManagement/ServedClients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isUsableExecutable(const QString &path)
{
    // Only the plain spelling passes: /usr/bin/../bin/ls cleans to /usr/bin/ls, differs from what
    // was given and is refused.
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return false;
    const int fd = LUNCommandAllowList::openExecutable(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Root's, and nobody else may change what it holds: not writable by group
// or others, or sticky with the entry inside it owned by root.
bool folderIsProtected(const struct stat &folder, const struct stat &entry)
{
    if (folder.st_uid != 0 || !S_ISDIR(folder.st_mode))
        return false;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    // A sticky folder lets only an entry's owner, the folder's owner or root rename or remove the
    // entry. With mode 1777, an entry owned by root is accepted and one owned by uid 1000 is not.
    return (folder.st_mode & S_ISVTX) && entry.st_uid == 0;
}

int failWith(int code)
{
    errno = code;
    return -1;
}

tw::Error refusal(const QString &path)
{
    return tw::Error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EPERM,
                     QStringLiteral("The command “%1” is not allowed.").arg(path));
}

// The helper's settings file, when only root can have written it.
QVariantMap protectedSettings()
{
    const QString settings = LUNCommandAllowList::settingsPath();
    // The folder is checked as well as the file, since whoever can write to the folder could swap
    // the file. On failure the empty map means no extra commands and the default program folders.
    if (!tw::sm::isRootOwnedAndProtected(settings, true)
        || !tw::sm::isRootOwnedAndProtected(QFileInfo(settings).absolutePath(), false))
        return {};
    return tw::readPropertyListFile(settings).toMap();
}

QStringList stringsOf(const QVariant &value)
{
    QStringList strings;
    for (const QVariant &entry : value.toList()) {
        // Entries of other types are dropped, not converted, so a number in the list never turns
        // into a path.
        if (entry.typeId() == QMetaType::QString)
            strings.append(entry.toString());
    }
    return strings;
}

} // namespace

QString LUNCommandAllowList::settingsPath()
{
    return tw::rootPath(QStringLiteral("/Library/Preferences/") + LUNHelperProtocol::kServiceName
                        + QStringLiteral(".plist"));
}

// Resolves links itself instead of leaving them to the kernel, so that each folder passed through,
// also by way of a link, is checked. On success the caller owns the returned descriptor; on
// failure errno says why.
int LUNCommandAllowList::openExecutable(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (!encoded.startsWith('/'))
        return failWith(EINVAL);
    QList<QByteArray> pending = encoded.split('/');
    std::vector<int> folders; // from "/" down; closed on the way out
    auto closeAll = [&folders] {
        for (int fd : folders)
            ::close(fd);
        folders.clear();
    };
    // The code arrives by value before anything is closed, so a close() that changes errno cannot
    // hide the real reason.
    auto fail = [&](int code) {
        closeAll();
        return failWith(code);
    };
    // Drops the chain held so far and starts again at "/", for the first step and for each link
    // with an absolute target. The root folder gets no sticky exception.
    auto openRoot = [&] {
        closeAll();
        const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        if (root < 0 || ::fstat(root, &info) < 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH))) {
            if (root >= 0)
                ::close(root);
            return false;
        }
        folders.push_back(root);
        return true;
    };
    if (!openRoot())
        return fail(EPERM);
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            // Goes back to the folder the walk came through by dropping its descriptor, without
            // looking up ".." on disk. At "/" it stays there, as the kernel does.
            if (folders.size() > 1) {
                ::close(folders.back());
                folders.pop_back();
            }
            continue;
        }
        // Empty parts and "." after a name do not count, so in "bin/tool/" the part "tool" is the
        // last. A following ".." does count, and the name is then opened as a folder.
        const bool last = std::none_of(pending.begin(), pending.end(),
                                       [](const QByteArray &rest) { return !rest.isEmpty() && rest != "."; });
        struct stat holder {}, entry {};
        if (::fstat(folders.back(), &holder) < 0 || ::fstatat(folders.back(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) < 0)
            return fail(errno);
        if (!folderIsProtected(holder, entry))
            return fail(EPERM);
        if (S_ISLNK(entry.st_mode)) {
            // A link that points to itself puts its own name back into the pending parts each
            // time; the 41st link ends such a loop.
            if (++links > 40)
                return fail(ELOOP);
            // One byte more than the link's stated length: for a length of 7 the buffer holds 8,
            // and a result of 8 shows that the link grew after it was examined. A stated length of
            // 0 gets 256 bytes.
            QByteArray target(qsizetype(entry.st_size > 0 ? entry.st_size : 255) + 1, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(folders.back(), name.constData(), target.data(), size_t(target.size()));
            if (length <= 0 || length >= target.size())
                return fail(ELOOP);
            target.truncate(length);
            if (target.startsWith('/') && !openRoot())
                return fail(EPERM);
            // The target's parts go before what is left of the path. A relative target continues
            // from the folder holding the link: /usr/bin/x pointing to ../lib/y drops bin and goes
            // on to /usr/lib/y.
            pending = target.split('/') + pending;
            continue;
        }
        if (!last) {
            const int next = ::openat(folders.back(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened {};
            if (next < 0)
                return fail(errno);
            // Stored before the check so that fail() closes it too. The device and inode must
            // match the entry examined above, or another folder took the name in between.
            folders.push_back(next);
            if (::fstat(next, &opened) < 0 || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
                return fail(EPERM);
            continue;
        }
        // Without O_NONBLOCK, opening a named pipe that has no writer would hang here; this way it
        // opens and is turned down as not being a regular file.
        const int fd = ::openat(folders.back(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return fail(errno);
        struct stat opened {};
        if (::fstat(fd, &opened) < 0 || !S_ISREG(opened.st_mode) || opened.st_uid != 0
            || (opened.st_mode & (S_IWGRP | S_IWOTH)) || !(opened.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
            || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
            ::close(fd);
            return fail(EPERM);
        }
        closeAll();
        return fd;
    }
    // Reached when no name is left to open, as for "/" itself or a path ending in "..".
    return fail(EISDIR);
}

std::optional<LUNResolvedCommand> LUNCommandAllowList::resolve(const QString &path, const QStringList &arguments,
                                                               tw::Error *error)
{
    // Commands the user runs as themself (the free-space wipe) never run as root.
    const auto userRun = tw::CommandTable::map(path, arguments);
    // Comes before the settings are read, so listing such a command there cannot make it run as
    // root.
    if (userRun && userRun->runner == tw::MappedCommand::Runner::User) {
        if (error)
            *error = refusal(path);
        return std::nullopt;
    }
    const QVariantMap settings = protectedSettings();
    if (tw::CommandTable::hasRow(path, tw::MappedCommand::Runner::Root)) {
        QStringList folders = stringsOf(settings.value(LUNCommandAllowList::kProgramFoldersKey));
        // The system's own programs act on the running system, whatever root
        // the files are looked for under.
        const bool systemPrograms = folders.isEmpty();
        if (systemPrograms)
            folders = tw::CommandTable::defaultProgramFolders();
        tw::Error tableError;
        // Mapped again, now with the program folders in force and an error to report. A row for
        // this path is not enough: the arguments must map too, and to the root runner.
        const auto mapped = tw::CommandTable::map(path, arguments, &tableError, folders);
        if (!mapped || mapped->runner != tw::MappedCommand::Runner::Root) {
            if (error)
                *error = mapped ? refusal(path)
                                : tw::Error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EPERM,
                                            QStringLiteral("The command “%1” is not allowed: %2")
                                                .arg(path, tableError.localizedDescription));
            return std::nullopt;
        }
        // Stands after the mapping, so a command that is not allowed is reported as refused, not
        // as skipped. Program folders named in the settings lift this stop.
        if (systemPrograms && !tw::systemRoot().isEmpty()) {
            if (error)
                *error = tw::Error(tw::CommandTable::kErrorDomain, tw::CommandTable::Skipped,
                                   QStringLiteral("The running system is left alone under the sample root %1.")
                                       .arg(tw::systemRoot()));
            return std::nullopt;
        }
        // An allowed command with nothing to do is reported as skipped, with the table's reason,
        // so callers can tell it from a refusal by domain and code.
        if (mapped->steps.isEmpty()) {
            if (error)
                *error = tw::Error(tw::CommandTable::kErrorDomain, tw::CommandTable::Skipped, mapped->skipReason);
            return std::nullopt;
        }
        LUNResolvedCommand command;
        command.note = mapped->note;
        // All steps or none: one program that is missing or not acceptable ends the whole command,
        // and the steps gathered so far are not returned. A missing program counts as skipped, an
        // unacceptable one as refused.
        for (const tw::CommandStep &step : mapped->steps) {
            const QString executable = tw::CommandTable::findProgram(step.program, folders);
            if (executable.isEmpty()) {
                if (error) {
                    const tw::Error missing = tw::CommandTable::notInstalledError(step.program);
                    *error = tw::Error(tw::CommandTable::kErrorDomain, tw::CommandTable::Skipped,
                                       missing.localizedDescription);
                }
                return std::nullopt;
            }
            if (!isUsableExecutable(executable)) {
                if (error)
                    *error = refusal(executable);
                return std::nullopt;
            }
            command.steps.append({executable, step.arguments});
        }
        return command;
    }
    // The path must equal a listed one character for character, and the arguments are passed on as
    // given, without a check of their own.
    if (stringsOf(settings.value(LUNCommandAllowList::kAllowedCommandsKey)).contains(path) && isUsableExecutable(path))
        return LUNResolvedCommand{{{path, arguments}}, {}};
    if (error)
        *error = refusal(path);
    return std::nullopt;
}
