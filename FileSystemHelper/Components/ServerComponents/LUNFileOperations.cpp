#include "LUNFileOperations.h"

#include "LUNFileWalks.h"
#include "LUNItemIdentity.h"
#include "LUNPinnedItem.h"
#include "LUNRestoreRecords.h"
#include "LUNSafeFolder.h"
#include "Platform/Foundation/SystemProtection.h"
#include "Platform/Hardware/Volumes.h"
#include "ScopedFd.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LUNFileOperations {
namespace {

using namespace LUNFileWalks;
using tw::Error;
using tw::OptionalError;

// An absolute path split into its folder and last component; false for a
// relative path or one without a last component ("/", "/..").
bool splitPath(const QByteArray &path, QByteArray &folder, QByteArray &name)
{
    if (!path.startsWith('/') || path.contains('\0'))
        return false;
    QList<QByteArray> parts = pathComponents(path);
    if (parts.isEmpty())
        return false;
    name = parts.takeLast();
    folder = "/" + parts.join('/');
    return true;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? "/" + name : folder + '/' + name;
}

Error protectedItem(const QString &path)
{
    return Error(tw::kPOSIXErrorDomain, EPERM, tw::SystemProtection::protectedItemDescription(path));
}

// A restore whose destination holds something: it replaces nothing.
Error placeTaken(const QString &destination)
{
    const Error error(tw::kPOSIXErrorDomain, EEXIST,
                      LUNHelperProtocol::kPlaceTakenPrefix
                          + QStringLiteral("%1: Something stands there again. A restore replaces nothing, so the item "
                                           "stays in its restore point.")
                                .arg(destination));
    qInfo("%s", qPrintable(error.localizedDescription));
    return error;
}

// A restore whose item's folder is missing, or reached through a link that
// was not on its way when it was set aside: the item stays in its point.
Error folderNotThere(const QString &destination, const QByteArray &folder, int code)
{
    QString description;
    if (code == ENOENT || code == ENOTDIR)
        description = LUNHelperProtocol::kFolderMissingPrefix
            + QStringLiteral("%1: Its folder “%2” no longer exists, so the item stays in its restore point.")
                  .arg(destination, QFile::decodeName(folder));
    else if (code == ELOOP)
        description = LUNHelperProtocol::kFolderIsLinkPrefix
            + QStringLiteral("%1: Its folder “%2” is a link now, which it was not when the item was set aside, so "
                             "the item stays in its restore point.")
                  .arg(destination, QFile::decodeName(folder));
    else
        return Error::fromErrno(code, destination);
    qInfo("%s", qPrintable(description));
    return Error(tw::kPOSIXErrorDomain, code, description);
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

// Whether a destination folder (or, while it does not exist yet, the deepest
// of its folders that does) is the source folder or lies inside it: compared
// by device and inode along its chain of parent folders, so neither links nor
// other spellings of the path hide it.
bool destinationInsideSource(const QByteArray &targetFolder, const LUNItemIdentity &source)
{
    if (source.type != S_IFDIR)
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
        if (source.sameEntry(info))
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
    QList<LUNSafeFolder::Link> sourceWay;       // the links followed to open `source`
    LUNItemIdentity item;                       // the source, as checked
    LUNPinnedItem pinned;                       // the source, held from its check on
    std::optional<LUNItemIdentity> destination; // what the destination held when checked
    bool restoring = false;                     // the source lies in a restore point
    const LeftInPlace *replacing = nullptr;     // what a restore may replace
    bool targetMissing = false;                 // the destination's folder is still to be made
};

// The SHA-256 digest of the regular file `name` of folderFd, read through a
// descriptor that is checked to be `expected`; empty when it cannot be read
// or is something else.
QByteArray digestOf(int folderFd, const QByteArray &name, const LUNItemIdentity &expected)
{
    ScopedFd file(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const std::optional<LUNItemIdentity> held = file.valid() ? LUNItemIdentity::of(file.get()) : std::nullopt;
    if (!held || held->type != S_IFREG || !held->sameEntry(expected))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
        if (count == 0)
            break;
        hash.addData(QByteArrayView(buffer, count));
    }
    return hash.result();
}

// Whether what stands at a restore's destination (`standing`) is what the
// tool left there in place of the item, which the helper copied in.
bool isLeftInPlace(const Endpoints &ends, const LUNItemIdentity &standing)
{
    const LeftInPlace *left = ends.replacing;
    if (!left || left->sha256.isEmpty() || standing.type != S_IFREG || standing.device != left->device
        || standing.inode != left->inode || standing.size != left->size || standing.owner != ends.item.owner)
        return false;
    const std::optional<LUNRestoreRecords::Record> record =
        LUNRestoreRecords::recordFor(joined(ends.sourceFolder, ends.sourceName));
    return record && record->copied && digestOf(ends.target.get(), ends.targetName, standing) == left->sha256;
}

// Makes the destination's missing folders (never out of a restore point)
// and opens the last.
OptionalError makeTargetFolder(Endpoints &ends, const QString &destination)
{
    ends.target.reset(LUNSafeFolder::open(ends.targetFolder, true));
    if (!ends.target.valid())
        return errno == EAGAIN ? changed(destination) : Error::fromErrno(errno, destination);
    // Judged again on the folder now held: it was judged by name while it
    // was missing, and someone may have made it meanwhile.
    if (tw::SystemProtection::isProtected(ends.target.get(), ends.targetName))
        return protectedItem(destination);
    ends.targetMissing = false;
    ends.destination = LUNItemIdentity::at(ends.target.get(), ends.targetName);
    if (!ends.destination && errno != ENOENT)
        return Error::fromErrno(errno, destination);
    return std::nullopt;
}

// refuseInside: a source folder may not be put inside itself; protectSource:
// the source goes away (a move), so it may not be a protected item;
// makeTarget: a missing destination folder is made now, else it is left to
// the caller (ends.targetMissing, makeTargetFolder), so that an operation
// refused after this look leaves nothing made.
OptionalError openEndpoints(const QByteArray &rawSource, const QByteArray &rawDestination, Endpoints &ends,
                            bool refuseInside, bool protectSource, bool makeTarget = true)
{
    const QString source = QFile::decodeName(rawSource), destination = QFile::decodeName(rawDestination);
    if (!splitPath(rawSource, ends.sourceFolder, ends.sourceName))
        return Error::fromErrno(EINVAL, source);
    if (!splitPath(rawDestination, ends.targetFolder, ends.targetName))
        return Error::fromErrno(EINVAL, destination);
    ends.source.reset(LUNSafeFolder::open(ends.sourceFolder, false, &ends.sourceWay));
    if (!ends.source.valid())
        return Error::fromErrno(errno, source);
    step("opened", ends.source.get(), ends.sourceName);
    struct stat info {};
    if (::fstatat(ends.source.get(), ends.sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0)
        return Error::fromErrno(errno, source);
    const std::optional<LUNItemIdentity> item = LUNItemIdentity::at(ends.source.get(), ends.sourceName);
    if (!item)
        return Error::fromErrno(errno, source);
    if (!item->sameEntry(info))
        return changed(source);
    ends.item = *item;
    if (protectSource && tw::SystemProtection::isProtected(ends.source.get(), ends.sourceName))
        return protectedItem(source);
    struct stat sourceFolderInfo {};
    if (::fstat(ends.source.get(), &sourceFolderInfo) < 0)
        return Error::fromErrno(errno, source);
    if (tw::SystemProtection::isMountPoint(ends.source.get(), ends.sourceName, sourceFolderInfo, info,
                                           tw::SystemProtection::currentMountPoints()))
        return mountPoint(source);
    if (!ends.pinned.pin(ends.source.get(), ends.sourceName, ends.item))
        return errno == EAGAIN ? changed(source) : Error::fromErrno(errno, source);
    // The destination's folder, when it is there, is opened once: what the
    // protection rule looks at is what the operation then uses. A missing one
    // is judged by its deepest existing folder before any of it is made. Out
    // of a restore point, the way there follows only the links it had when
    // the item was set aside.
    const QByteArray sourcePath = joined(ends.sourceFolder, ends.sourceName);
    ends.restoring = LUNRestoreRecords::isInsideRestorePoints(sourcePath);
    QByteArray stoppedAt;
    ends.target.reset(ends.restoring ? LUNRestoreRecords::openWayBack(sourcePath, ends.targetFolder, stoppedAt)
                                     : LUNSafeFolder::open(ends.targetFolder, false));
    const int targetError = errno;
    if (ends.target.valid() ? tw::SystemProtection::isProtected(ends.target.get(), ends.targetName)
                            : targetError == ENOENT && destinationIsProtected(ends.targetFolder, ends.targetName))
        return protectedItem(destination);
    if (refuseInside && destinationInsideSource(ends.targetFolder, ends.item))
        return Error::fromErrno(EINVAL, destination);
    if (ends.restoring) {
        // Out of a restore point: only into a folder that is still there (no
        // folder is made, no link is new on the way) and only where the
        // helper recorded.
        if (!ends.target.valid())
            return folderNotThere(destination, stoppedAt, targetError);
    } else if (!ends.target.valid()) {
        if (targetError != ENOENT)
            return Error::fromErrno(targetError, destination);
        ends.targetMissing = true;
        return makeTarget ? makeTargetFolder(ends, destination) : std::nullopt;
    }
    ends.destination = LUNItemIdentity::at(ends.target.get(), ends.targetName);
    if (!ends.destination && errno != ENOENT)
        return Error::fromErrno(errno, destination);
    if (!ends.restoring)
        return std::nullopt;
    struct stat targetFolderInfo {};
    if (::fstat(ends.target.get(), &targetFolderInfo) < 0)
        return Error::fromErrno(errno, destination);
    if (auto refused = LUNRestoreRecords::checkRestore(sourcePath, ends.source.get(),
                                                       joined(ends.targetFolder, ends.targetName), ends.item,
                                                       targetFolderInfo, ends.target.get()))
        return refused;
    // What the user has at the item's place now is theirs: a restore never
    // replaces it (a place taken after this look is kept by the rename that
    // puts the item in place, which replaces nothing). Only what a tool left
    // there in place of an item it copied in, still exactly that, goes.
    if (ends.destination && !isLeftInPlace(ends, *ends.destination))
        return placeTaken(destination);
    return std::nullopt;
}

// After a move or copy succeeded: a restore forgets its record, an item put
// into a restore point (`placed`, as it now stands there) gets one, which
// keeps the links the move went through to the item's folder (and no link
// looked up again by name, which could have been swapped in meanwhile).
void noteInRecords(const Endpoints &ends, const LUNItemIdentity &placed, bool copied = false)
{
    const QByteArray sourcePath = joined(ends.sourceFolder, ends.sourceName);
    const QByteArray targetPath = joined(ends.targetFolder, ends.targetName);
    if (ends.restoring)
        LUNRestoreRecords::forget(sourcePath);
    struct stat sourceFolder {};
    if (LUNRestoreRecords::isInsideRestorePoints(targetPath) && ::fstat(ends.source.get(), &sourceFolder) == 0)
        LUNRestoreRecords::recordSetAside(sourcePath, targetPath, placed, ends.sourceWay, copied,
                                          quint64(sourceFolder.st_dev), ends.target.get(), ends.source.get());
}

// A restore that would put its item over what a tool left in its place, on
// a volume that cannot exchange two items in one step: the place would stand
// empty between a removal and a rename that may fail, so nothing is done.
Error noExchange(const QString &destination, int targetFolder)
{
    QString volume = tw::mountPointOf(targetFolder);
    if (volume.isEmpty())
        volume = destination;
    const Error error(tw::kPOSIXErrorDomain, EOPNOTSUPP,
                      QStringLiteral("%1: The volume “%2” cannot exchange two items in one step (its file system has no "
                                     "such rename), so what stands there is not replaced: it stays as it is, and the "
                                     "item stays in its restore point.")
                          .arg(destination, volume));
    qInfo("%s", qPrintable(error.localizedDescription));
    return error;
}

// Whether the volume of the staging folder can exchange two items in one
// step, tried on two folders of its own inside it; an error when it cannot.
OptionalError exchangeUnavailable(const Staging &staging, const QString &destination, int targetFolder)
{
    const int folder = staging.fd.get();
    const char *first = "exchange-1";
    const char *second = "exchange-2";
    OptionalError result;
    if (::mkdirat(folder, first, 0700) < 0 || ::mkdirat(folder, second, 0700) < 0)
        result = Error::fromErrno(errno, destination);
    else if (::renameat2(folder, first, folder, second, RENAME_EXCHANGE) < 0)
        result = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? noExchange(destination, targetFolder)
                                                                           : Error::fromErrno(errno, destination);
    // Nobody else may enter the staging folder: what these names hold is ours.
    ::unlinkat(folder, first, AT_REMOVEDIR);
    ::unlinkat(folder, second, AT_REMOVEDIR);
    return result;
}

// An error with a sentence added to its description.
Error withNote(Error error, const QString &note)
{
    if (!note.isEmpty())
        error.localizedDescription += QLatin1Char(' ') + note;
    return error;
}

// The exchange with the destination brought into the staging folder, under
// `entry`, something other than what the destination held when it was
// checked (someone exchanged or replaced the destination meanwhile). It is
// never exchanged back, which could bring yet another entry in: it goes back
// into the destination's folder, where it came from, under a new name beside
// the destination, or stays in the staging folder; the error says which, and
// whether the item stands in the destination's place.
Error displaced(Staging &staging, const QByteArray &entry, const Endpoints &ends, const QString &destination,
                bool itemPlaced)
{
    QByteArray givenAs;
    const bool given = staging.giveBack(entry, ends.target.get(), temporaryName(ends.targetName), &givenAs);
    const QString item = itemPlaced ? QStringLiteral("The item now stands there")
                                    : QStringLiteral("The item went into its folder but no longer stands under its name");
    const QString where = given
        ? QStringLiteral("was put back beside it as “%1”").arg(QFile::decodeName(givenAs))
        : QStringLiteral("is kept in the helper's folder “%1”").arg(staging.path());
    const Error error(tw::kPOSIXErrorDomain, EAGAIN,
                      QStringLiteral("%1: The item was changed by someone else while the helper worked on it; the "
                                     "helper stopped. %2; what stood there instead of what the helper had checked %3.")
                          .arg(destination, item, where));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

// A restore onto a volume whose rename cannot refuse to replace (no
// RENAME_NOREPLACE: many FUSE and network file systems) puts the item
// `moving` (under `entry` in the staging folder) into its free place by
// copying it there, every entry made exclusively (O_EXCL, mkdir, symlink):
// a name taken meanwhile is kept, and the restore refused as placeTaken. The
// staged item is then the helper's to take away with the staging folder;
// what a copy cut short made at the place goes again. `placed`: the copy as
// it stands in place.
OptionalError copyIntoFreePlace(Staging &staging, const QByteArray &entry, const LUNPinnedItem &moving,
                                Endpoints &ends, const QString &destination, std::optional<LUNItemIdentity> &placed)
{
    const std::optional<LUNItemIdentity> staged = moving.at(staging.fd.get(), entry);
    if (!staged)
        return changed(destination);
    std::optional<LUNItemIdentity> made;
    OptionalError error =
        copyAt(staging.fd.get(), entry, destination, *staged, ends.target.get(), ends.targetName, true, made);
    if (error && !made)
        return error->code == EEXIST ? placeTaken(destination) : error;
    if (!error) {
        step("placed", ends.target.get(), ends.targetName);
        placed = LUNItemIdentity::at(ends.target.get(), ends.targetName);
        if (placed && placed->sameEntry(*made)) {
            staging.own(entry, *staged);
            return std::nullopt;
        }
        placed.reset();
        return changed(destination);
    }
    OptionalError removal;
    removeAt(ends.target.get(), ends.targetName, destination, removal, nullptr, nullptr, &*made);
    return error;
}

// Puts the item `moving`, which lies under `entry` in the staging folder (a
// folder of the helper's own nobody else may enter), in place of the
// destination, replacing what the destination held when it was checked: a
// free destination by a rename that replaces nothing (a name taken since the
// check is not replaced unseen; a restore, never checked onto an occupied
// one, is refused as placeTaken), an occupied one by exchanging the two, so
// that what stood there lands in the staging folder and is removed there
// once it is checked to be what stood there (held from then on, as `moving`
// is: an overlay copies a lower layer's file up as it is renamed). Every
// exchange is between the staging folder and the destination, and none is
// undone: what does not turn out to be what was checked is handled by
// `displaced`. `placed` is the item as it then stands under the
// destination's name, checked to be `moving`, whenever it does (with some
// errors too). When `moving` is still under `entry` on return, nothing was
// done to the destination. An error with code EXDEV: another file system.
OptionalError putInPlace(Staging &staging, const QByteArray &entry, const LUNPinnedItem &moving, Endpoints &ends,
                         const QString &destination, std::optional<LUNItemIdentity> &placed)
{
    const int from = staging.fd.get();
    const int target = ends.target.get();
    const QByteArray &targetName = ends.targetName;
    placed.reset();
    const auto renameIntoFreeName = [&]() -> OptionalError {
        if (::renameat2(from, entry.constData(), target, targetName.constData(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        if (errno == EEXIST)
            return ends.restoring ? placeTaken(destination) : changed(destination);
        if (errno != EINVAL && errno != ENOSYS)
            return Error::fromErrno(errno, destination);
        // No exclusive rename on this file system. A restore, which must
        // never replace what the user made meanwhile, copies the item into
        // its place instead, making every entry exclusively.
        if (ends.restoring)
            return copyIntoFreePlace(staging, entry, moving, ends, destination, placed);
        if (::renameat(from, entry.constData(), target, targetName.constData()) < 0)
            return Error::fromErrno(errno, destination);
        return std::nullopt;
    };
    LUNPinnedItem replaced;
    if (ends.destination && !replaced.pin(target, targetName, *ends.destination) && errno != ENOENT)
        return changed(destination); // something else took the name
    if (!replaced.pinned()) {
        if (auto error = renameIntoFreeName())
            return error;
        if (placed)
            return std::nullopt; // copied into place: the staged item goes with the staging folder
    } else if (step("replacing", target, targetName),
               ::renameat2(from, entry.constData(), target, targetName.constData(), RENAME_EXCHANGE) == 0) {
        step("exchanged", from, entry);
        std::optional<LUNItemIdentity> aside = replaced.at(from, entry);
        // What a restore replaces is still, as it came out, what the tool left.
        if (aside && ends.restoring && (!ends.replacing || digestOf(from, entry, *aside) != ends.replacing->sha256))
            aside.reset();
        if (!aside) {
            placed = moving.at(target, targetName);
            return displaced(staging, entry, ends, destination, placed.has_value());
        }
        staging.own(entry, *aside);
        OptionalError removal;
        removeAt(from, entry, destination, removal, nullptr, nullptr, &*aside);
        if (removal) {
            placed = moving.at(target, targetName);
            return removal;
        }
    } else if (errno == EINVAL || errno == ENOSYS) {
        // No atomic exchange on this file system. A restore removes nothing
        // at the item's place before the item is in place: it is not made.
        if (ends.restoring)
            return noExchange(destination, target);
        // A move: what the destination held when it was checked goes first,
        // then the rename.
        const std::optional<LUNItemIdentity> standing = replaced.now();
        if (!standing)
            return changed(destination);
        OptionalError removal;
        removeAt(target, targetName, destination, removal, nullptr, nullptr, &*standing);
        if (removal)
            return removal;
        if (auto error = renameIntoFreeName())
            return error;
    } else {
        return Error::fromErrno(errno, destination);
    }
    step("placed", target, targetName);
    // The destination's folder may be another user's: its name could hold
    // something else by now.
    placed = moving.at(target, targetName);
    if (!placed)
        return changed(destination);
    return std::nullopt;
}

// A folder just renamed into a staging folder (as `entry` of the folder open
// as staged), judged as it now stands: it holds no mount point (the table
// read afresh) and, with a listing, nothing the listing does not hold
// unchanged (written between the look through it and the rename). False,
// with what keeps it in `kept`, when it must go back.
bool judgedAfterTheMove(int staged, const QByteArray &entry, const QString &source, const LUNItemIdentity &item,
                        const tw::ListedEntry *listed, tw::RemovalOutcome &kept)
{
    const ScopedFd moved(::openat(staged, entry.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!moved.valid() || tw::SystemProtection::holdsMountPoint(moved.get())) {
        kept.keep(source, tw::EntryVerdict::HoldsVolume);
        return false;
    }
    if (!listed)
        return true;
    // What travelled, named where it was.
    tw::RemovalOutcome travelled;
    OptionalError looked;
    surveyAt(staged, entry, source, item, listed, travelled, looked);
    if (looked) {
        kept.keep(source, tw::EntryVerdict::Unreadable);
        return false;
    }
    if (!travelled.keptAnything())
        return true;
    kept.add(travelled);
    return false;
}

// The note for a staging folder that stays (holding what the helper may not
// take away), unless the error names it already.
void noteKept(OptionalError &result, const Staging &staging)
{
    const QString note = QStringLiteral("The helper's folder “%1” is left in place, holding what it may not take away.")
                             .arg(staging.path());
    if (!result)
        qWarning("%s", qPrintable(note));
    else if (!result->localizedDescription.contains(staging.path()))
        result = withNote(*result, note);
}

// Copies the source into a staging folder beside the destination, then puts
// the copy in place of the destination. The staging folder is journalled
// before anything is written into it, so a copy cut short by a crash is
// removed when the helper starts again. keepSetIds, listed, copied: see
// copyAt.
OptionalError copyInto(Endpoints &ends, const QString &source, const QString &destination, bool keepSetIds,
                       std::optional<LUNItemIdentity> &placed, const tw::ListedEntry *listed = nullptr,
                       tw::FolderListing::Builder *copied = nullptr)
{
    placed.reset();
    Staging staging;
    if (auto error = staging.make(ends.target.get(), ends.targetFolder, ends.targetName, destination))
        return error;
    // The source as it is now: a move that found it cannot be renamed here
    // may have renamed (on an overlay, copied up) it before.
    const std::optional<LUNItemIdentity> item = ends.pinned.now();
    std::optional<LUNItemIdentity> made;
    OptionalError result = item ? copyAt(ends.source.get(), ends.sourceName, source, *item, staging.fd.get(),
                                         ends.targetName, keepSetIds, made, listed, copied)
                                : changed(source);
    if (made)
        staging.own(ends.targetName, *made); // the copy, whole or cut short, is the helper's own
    if (!result) {
        step("copied", staging.fd.get(), ends.targetName);
        LUNPinnedItem copy;
        if (!made || !copy.pin(staging.fd.get(), ends.targetName, *made))
            result = changed(destination);
        else
            result = putInPlace(staging, ends.targetName, copy, ends, destination, placed);
    }
    if (!staging.remove(destination))
        noteKept(result, staging);
    return result;
}

// Opens the folder an absolute path's last component lies in, as
// LUNSafeFolder does (no link a user could have swapped in is followed), and
// names that component.
OptionalError openParent(const QByteArray &rawPath, const QString &path, QByteArray &folder, QByteArray &name,
                         ScopedFd &parent)
{
    if (!splitPath(rawPath, folder, name))
        return Error::fromErrno(EINVAL, path);
    parent.reset(LUNSafeFolder::open(folder));
    if (!parent.valid())
        return Error::fromErrno(errno, path);
    return std::nullopt;
}

// Opens (O_PATH, no link followed) the entry a change of mode or owner is
// for, and checks what the system protects against the name only while the
// name still holds what was opened. What is not a folder and has other names
// is changed only for its owner (or root): see changeMode.
OptionalError openForChange(const QByteArray &rawPath, const QString &path, uid_t requester, ScopedFd &item,
                            struct stat &info)
{
    QByteArray folder, name;
    ScopedFd parent;
    if (auto error = openParent(rawPath, path, folder, name, parent))
        return error;
    // O_PATH opens nothing for reading, so no kind of file can block it.
    item.reset(::openat(parent.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const int code = errno;
    if (tw::SystemProtection::isProtected(parent.get(), name))
        return protectedItem(path);
    if (!item.valid())
        return Error::fromErrno(code, path);
    if (::fstat(item.get(), &info) < 0)
        return Error::fromErrno(errno, path);
    struct stat named {};
    if (::fstatat(parent.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) < 0 || !sameEntry(item.get(), named))
        return changed(path);
    // The count read on the descriptor: links made later are to the item
    // already held, which is what was checked.
    if (!S_ISDIR(info.st_mode) && info.st_nlink > 1 && requester != 0 && info.st_uid != requester) {
        const Error error(tw::kPOSIXErrorDomain, EPERM,
                          QStringLiteral("%1: The item has %2 names (hard links) and is not yours; a change through "
                                         "this name would change it under every name, so the helper does not make it.")
                              .arg(path)
                              .arg(quint64(info.st_nlink)));
        qWarning("%s", qPrintable(error.localizedDescription));
        return error;
    }
    return std::nullopt;
}

} // namespace

namespace {
// A move; with `replacing`, a restore that may replace what a tool left in
// the item's place.
OptionalError moveReplacing(const QByteArray &rawSource, const QByteArray &rawDestination, const tw::ListedEntry *listed,
                            tw::RemovalOutcome *outcome, const LeftInPlace *replacing);
} // namespace

void setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

OptionalError removeItem(const QString &path)
{
    return removeItem(QFile::encodeName(path));
}

namespace {
// Removes `name` in `parent` (the folder `folder` names, `path` the item's
// path to show), as removeItem says. With `judged`, the entry goes only while
// it is that one (what its caller checked on a descriptor of its own);
// otherwise what was looked at here.
OptionalError removeEntry(int parent, const QByteArray &folder, const QByteArray &name, const QString &path,
                          const tw::ListedEntry *listed, tw::RemovalOutcome *outcome,
                          const LUNItemIdentity *judged = nullptr)
{
    // The entry is looked at before it is checked: what goes is what was
    // checked (removeAt compares it), whatever the name holds meanwhile. A
    // mount point the table names is never looked at.
    const tw::SystemProtection::MountPoints mounts = tw::SystemProtection::currentMountPoints();
    const bool named = tw::SystemProtection::namesMountPoint(parent, name, mounts);
    struct stat folderInfo {}, item {};
    const bool looked = !named && ::fstat(parent, &folderInfo) == 0
        && ::fstatat(parent, name.constData(), &item, AT_SYMLINK_NOFOLLOW) == 0;
    if (tw::SystemProtection::isProtected(parent, name))
        return protectedItem(path);
    if (named
        || (looked
            && tw::SystemProtection::isMountPoint(parent, name, folderInfo, item,
                                                  tw::SystemProtection::currentMountPoints()))) {
        if (outcome) {
            outcome->keep(path, tw::EntryVerdict::HoldsVolume);
            outcome->refused = true;
        }
        return mountPoint(path);
    }
    const LUNItemIdentity checked = judged ? *judged : LUNItemIdentity::fromStat(item);
    OptionalError error;
    Removed removed;
    removeAt(parent, name, path, error, &removed, &mounts, looked || judged ? &checked : nullptr, listed, outcome);
    if (outcome && outcome->refused)
        return error ? *error : stayed(path, *outcome);
    LUNRestoreRecords::forget(joined(folder, name));
    if (error)
        return partlyRemoved(*error, removed);
    return std::nullopt;
}
} // namespace

OptionalError removeItem(const QByteArray &rawPath, const tw::ListedEntry *listed, tw::RemovalOutcome *outcome)
{
    const QString path = QFile::decodeName(rawPath);
    QByteArray folder, name;
    ScopedFd parent;
    if (auto error = openParent(rawPath, path, folder, name, parent))
        return error;
    return removeEntry(parent.get(), folder, name, path, listed, outcome);
}

OptionalError removeFromRecordedPoint(const QByteArray &rawPath)
{
    const QString path = QFile::decodeName(rawPath);
    QByteArray normal;
    for (const QByteArray &part : pathComponents(rawPath))
        normal += '/' + part;
    const QByteArray point = LUNRestoreRecords::pointOf(normal);
    if (point.isEmpty())
        return changed(path);
    // The point's folder, opened once and checked on that descriptor.
    QByteArray folder, name;
    ScopedFd parent;
    if (auto error = openParent(point, path, folder, name, parent))
        return error;
    ScopedFd pointFd(::openat(parent.get(), name.constData(), LUNFileWalks::kFolderFlags));
    const std::optional<LUNItemIdentity> checked = pointFd.valid() ? LUNItemIdentity::of(pointFd.get()) : std::nullopt;
    if (!checked || !LUNRestoreRecords::namesPoint(point, pointFd.get()))
        return changed(path);
    // The point itself: taken out of reach by its name only while that
    // holds the folder checked, put back and named otherwise.
    const QList<QByteArray> inside = pathComponents(normal.mid(point.size()));
    if (inside.isEmpty())
        return removeEntry(parent.get(), folder, name, path, nullptr, nullptr, &*checked);
    // What lies in it: reached below the descriptor, no link followed.
    int holder = pointFd.get();
    ScopedFd below;
    QByteArray holderPath = point;
    for (qsizetype i = 0; i + 1 < inside.size(); ++i) {
        ScopedFd next(::openat(holder, inside[i].constData(), LUNFileWalks::kFolderFlags));
        if (!next.valid())
            return Error::fromErrno(errno, path);
        below = std::move(next);
        holder = below.get();
        holderPath += '/' + inside[i];
    }
    return removeEntry(holder, holderPath, inside.last(), path, nullptr, nullptr);
}

QList<QByteArray> pathComponents(const QByteArray &path)
{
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
    return parts;
}

OptionalError copyItem(const QString &source, const QString &destination)
{
    return copyItem(QFile::encodeName(source), QFile::encodeName(destination));
}

OptionalError copyItem(const QByteArray &rawSource, const QByteArray &rawDestination, const tw::ListedEntry *listed)
{
    const QString source = QFile::decodeName(rawSource), destination = QFile::decodeName(rawDestination);
    Endpoints ends;
    if (auto error = openEndpoints(rawSource, rawDestination, ends, true, false))
        return error;
    if (listed) {
        const tw::EntryVerdict verdict =
            tw::verdict(listed->identity, tw::EntryIdentity::at(ends.source.get(), ends.sourceName.constData(), listed->identity));
        if (verdict != tw::EntryVerdict::Same) {
            tw::RemovalOutcome kept;
            kept.keep(source, verdict);
            kept.refused = true;
            return stayed(source, kept);
        }
    }
    if (ends.item.type == S_IFDIR && ends.destination && ends.destination->sameEntry(ends.item))
        return Error::fromErrno(EINVAL, destination);
    step("checked", ends.source.get(), ends.sourceName);
    // A copy keeps set-uid and set-gid bits only into a folder that nobody
    // but root can write: anywhere else it would outlast any update of the
    // original, where its owner cannot see to it.
    struct stat folder {};
    if (::fstat(ends.target.get(), &folder) < 0)
        return Error::fromErrno(errno, destination);
    const bool rootOnly = folder.st_uid == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    std::optional<LUNItemIdentity> placed;
    OptionalError result = copyInto(ends, source, destination, rootOnly, placed);
    if (placed)
        noteInRecords(ends, *placed, true);
    return result;
}

OptionalError moveItem(const QString &source, const QString &destination)
{
    return moveItem(QFile::encodeName(source), QFile::encodeName(destination));
}

OptionalError moveItem(const QByteArray &rawSource, const QByteArray &rawDestination, const tw::ListedEntry *listed,
                       tw::RemovalOutcome *outcome)
{
    return moveReplacing(rawSource, rawDestination, listed, outcome, nullptr);
}

OptionalError restoreItem(const QByteArray &source, const QByteArray &destination, const LeftInPlace &left)
{
    return moveReplacing(source, destination, nullptr, nullptr, &left);
}

namespace {

OptionalError moveReplacing(const QByteArray &rawSource, const QByteArray &rawDestination, const tw::ListedEntry *listed,
                            tw::RemovalOutcome *outcome, const LeftInPlace *replacing)
{
    const QString source = QFile::decodeName(rawSource), destination = QFile::decodeName(rawDestination);
    Endpoints ends;
    ends.replacing = replacing;
    if (auto error = openEndpoints(rawSource, rawDestination, ends, false, true, false))
        return error;
    if (ends.sourceFolder == ends.targetFolder && ends.sourceName == ends.targetName)
        return std::nullopt;
    // What the list showed, against what the source folder holds now; then,
    // for a folder, whatever in it keeps it from going whole.
    tw::RemovalOutcome local;
    tw::RemovalOutcome &kept = outcome ? *outcome : local;
    if (listed) {
        const tw::EntryVerdict verdict =
            tw::verdict(listed->identity, tw::EntryIdentity::at(ends.source.get(), ends.sourceName.constData(), listed->identity));
        if (verdict != tw::EntryVerdict::Same) {
            kept.keep(source, verdict);
            kept.refused = true;
            return stayed(source, kept);
        }
    }
    if (ends.item.type == S_IFDIR) {
        OptionalError looked;
        surveyAt(ends.source.get(), ends.sourceName, source, ends.item, listed, kept, looked);
        if (looked)
            return looked;
        if (kept.keptAnything()) {
            kept.refused = true;
            return stayed(source, kept);
        }
    }
    // Only for an item that goes: one that stays leaves no empty folder in
    // a restore point.
    if (ends.targetMissing) {
        if (auto error = makeTargetFolder(ends, destination))
            return error;
    }
    step("checked", ends.source.get(), ends.sourceName);

    // The item goes first into a staging folder of the helper's own beside
    // the destination and is checked there (whoever may change the source's
    // folder could have swapped it since the check); from there it is put in
    // place. Whatever the destination gives up lands in that folder, never in
    // the source's.
    // Journalled with where the item comes from: a helper killed while the
    // item lies in the staging folder leaves it to go back there.
    const Taking taking{ends.source.get(), ends.sourceFolder, ends.sourceName, ends.item, ends.destination};
    Staging staging;
    if (auto error = staging.make(ends.target.get(), ends.targetFolder, ends.targetName, destination, &taking))
        return error;
    // A restore over what a tool left in the item's place is made only where
    // the two can be exchanged; elsewhere nothing is touched.
    if (ends.restoring && ends.destination) {
        OptionalError refused = exchangeUnavailable(staging, destination, ends.target.get());
        if (refused) {
            if (!staging.remove(destination))
                noteKept(refused, staging);
            return refused;
        }
    }
    const QByteArray &entry = ends.targetName;
    const int staged = staging.fd.get();
    OptionalError result;
    std::optional<LUNItemIdentity> placed;
    if (::renameat(ends.source.get(), ends.sourceName.constData(), staged, entry.constData()) < 0) {
        // EXDEV: another file system, or a folder of an overlay's lower
        // layer, which only a copy moves.
        result = Error::fromErrno(errno, source);
    } else if (step("taken", staged, entry), !ends.pinned.isAsCheckedAt(staged, entry)) {
        // Not the item checked, so someone else's entry of the source's
        // folder: back it goes there.
        result = changed(source);
        QByteArray givenAs;
        if (staging.giveBack(entry, ends.source.get(), ends.sourceName, &givenAs) && givenAs != ends.sourceName)
            result = withNote(*result, QStringLiteral("What the helper found there was put back beside it as “%1”.")
                                           .arg(QFile::decodeName(givenAs)));
    } else if (ends.item.type == S_IFDIR && !judgedAfterTheMove(staged, entry, source, ends.item, listed, kept)) {
        // A volume was mounted inside since the look through the folder, and
        // the rename carried it along, or something the listing does not
        // hold was put in it: back the folder goes, volume and all, and it
        // stays whole, named, so nothing lands in a restore point unseen.
        kept.refused = true;
        result = stayed(source, kept);
        QByteArray givenAs;
        if (staging.giveBack(entry, ends.source.get(), ends.sourceName, &givenAs) && givenAs != ends.sourceName)
            result = withNote(*result, QStringLiteral("The folder was put back beside its name as “%1”.")
                                           .arg(QFile::decodeName(givenAs)));
    } else {
        result = putInPlace(staging, entry, ends.pinned, ends, destination, placed);
        if (result && ends.pinned.at(staged, entry)) {
            // Nothing was done to the destination: the item goes back to
            // where it was checked.
            QByteArray givenAs;
            if (staging.giveBack(entry, ends.source.get(), ends.sourceName, &givenAs)) {
                if (givenAs != ends.sourceName)
                    result = withNote(*result, QStringLiteral("The item was put back beside its name as “%1”.")
                                                   .arg(QFile::decodeName(givenAs)));
                else if (const auto back = ends.restoring ? ends.pinned.at(ends.source.get(), ends.sourceName)
                                                          : std::nullopt)
                    // Back in its point as it was, but for the times the moves gave it.
                    LUNRestoreRecords::noteReturned(joined(ends.sourceFolder, ends.sourceName), ends.source.get(), *back);
            }
        }
    }
    if (!staging.remove(destination))
        noteKept(result, staging);
    if (placed)
        noteInRecords(ends, *placed);
    if (!result || result->code != EXDEV)
        return result;

    // Another file system, or a folder that cannot be renamed where it is:
    // copy what the listing holds, then remove from the source only what the
    // listing holds unchanged and the copy took whole (what was checked, as
    // it is now). What appeared or changed meanwhile stays where it is, with
    // the folders holding it, named. A move without a listing (a restore,
    // the product's own files) takes away only what its copy took whole.
    if (destinationInsideSource(ends.targetFolder, ends.item))
        return Error::fromErrno(EINVAL, destination);
    const std::optional<tw::EntryIdentity> before =
        tw::EntryIdentity::at(ends.source.get(), ends.sourceName.constData());
    if (!before)
        return changed(source);
    // A move keeps what the item is, set-uid and set-gid bits included, as a
    // rename would.
    tw::FolderListing::Builder copiedEntries;
    if (auto error = copyInto(ends, source, destination, true, placed, listed, &copiedEntries)) {
        if (placed)
            noteInRecords(ends, *placed);
        return error;
    }
    noteInRecords(ends, *placed);
    const std::optional<LUNItemIdentity> item = ends.pinned.now();
    if (!item)
        return changed(source);
    std::shared_ptr<const tw::FolderListing> copied = copiedEntries.finish();
    tw::ListedEntry asCopied;
    if (!listed) {
        asCopied.path = source;
        asCopied.identity = *before;
        asCopied.inside = std::move(copied);
    }
    OptionalError removal;
    Removed removed;
    removeAt(ends.source.get(), ends.sourceName, source, removal, &removed, nullptr, &*item,
             listed ? listed : &asCopied, &kept, listed ? std::move(copied) : nullptr);
    if (kept.refused)
        return removal ? *removal : stayed(source, kept);
    if (removal)
        return partlyRemoved(*removal, removed);
    // The item is in place and its copy gone: a restore's record goes too.
    if (ends.restoring)
        LUNRestoreRecords::forget(joined(ends.sourceFolder, ends.sourceName));
    return std::nullopt;
}

} // namespace

OptionalError changeMode(quint64 mode, const QString &path, uid_t requester)
{
    return changeMode(mode, QFile::encodeName(path), requester);
}

OptionalError changeMode(quint64 mode, const QByteArray &rawPath, uid_t requester)
{
    const QString path = QFile::decodeName(rawPath);
    if (mode > 07777)
        return Error::fromErrno(EINVAL, path);
    ScopedFd item;
    struct stat info {};
    if (auto error = openForChange(rawPath, path, requester, item, info))
        return error;
    if (S_ISLNK(info.st_mode)) // Linux keeps no mode on a link
        return Error::fromErrno(EOPNOTSUPP, path);
    const QByteArray viaProc = "/proc/self/fd/" + QByteArray::number(item.get());
    if (::chmod(viaProc.constData(), mode_t(mode)) < 0)
        return Error::fromErrno(errno, path);
    return std::nullopt;
}

OptionalError changeOwner(const QString &owner, const QString &path, uid_t requester)
{
    return changeOwner(owner, QFile::encodeName(path), requester);
}

OptionalError changeOwner(const QString &owner, const QByteArray &rawPath, uid_t requester)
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
    ScopedFd item;
    struct stat info {};
    if (auto error = openForChange(rawPath, path, requester, item, info))
        return error;
    // On the entry itself, a link included.
    if (::fchownat(item.get(), "", uid, gid, AT_EMPTY_PATH) < 0)
        return Error::fromErrno(errno, path);
    return std::nullopt;
}

} // namespace LUNFileOperations
