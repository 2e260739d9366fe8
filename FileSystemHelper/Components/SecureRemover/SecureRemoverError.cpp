/*
 * Builds the errors and the user-facing sentences of the secure remover from values its callers
 * pass in, and keeps no state between calls. refusal() turns a reason into an error that names the
 * item. The note functions describe removals that succeeded with a reservation. Those that take a
 * count share one shape: an empty string when there is nothing to tell, a sentence about the item
 * itself when it was the single file concerned, and otherwise a count with a list of paths.
 */
#include "FileSystemHelper/Components/SecureRemover/SecureRemoverError.h"

#include "FileSystemHelper/Components/ServerComponents/LUNFileWalks.h"
#include "core/XPC/LUNHelperProtocol.h"

namespace SecureRemoverError {

std::optional<QString> descriptionForCode(int code)
{
    switch (code) {
    case UnableToRemove:
        return QStringLiteral("Unable to remove");
    case GeneralSystemError:
        return QStringLiteral("A general system error occurred");
    case Canceled:
        // This wording is the protocol's constant, not a literal like its neighbours, so it has to
        // be changed there.
        return LUNHelperProtocol::kSecureRemoverCanceledDescription;
    default:
        return std::nullopt;
    }
}

tw::Error errorWithCode(int code)
{
    // A code without a text keeps its number in the error: 7 gives code 7 with an empty
    // description.
    return tw::Error(kDomain, code, descriptionForCode(code).value_or(QString()));
}

// Each reason yields the same domain and code, so callers can tell them apart only by the text.
// The reasons whose sentence has no second placeholder ignore `other`. The switch has no default:
// a new reason needs its own case, or its error would carry an empty text.
tw::Error refusal(Refusal why, const QString &path, const QString &other)
{
    QString text;
    switch (why) {
    case Refusal::NoOwnName:
        text = QStringLiteral("“%1” names no file or folder of its own: choose the item itself.").arg(path);
        break;
    case Refusal::Missing:
        text = QStringLiteral("%1 no longer exists: nothing was removed.").arg(path);
        break;
    case Refusal::ThroughLink:
        // The link in the way is not always known; without this choice the sentence would show
        // empty brackets.
        text = other.isEmpty()
            ? QStringLiteral("%1 is reached through a link; Tidewell does not follow links: choose the folder itself.")
                  .arg(path)
            : QStringLiteral("%1 is reached through a link (%2); Tidewell does not follow links: choose the folder itself.")
                  .arg(path, other);
        break;
    case Refusal::SystemItem:
        text = QStringLiteral("%1 is a folder or file the system needs; Tidewell does not shred it.").arg(path);
        break;
    case Refusal::LockedFolder:
        text = QStringLiteral("%1 is locked (immutable or append-only), so nothing in it can be removed; it was left as it is.")
                   .arg(path);
        break;
    case Refusal::InLockedFolder:
        // Both values go into one arg() call, which replaces the placeholders in a single step.
        // With chained calls, a “%2” that is part of the path's own name would be replaced as
        // well.
        text = QStringLiteral("%1 lies in a locked folder (%2 is immutable or append-only), so it cannot be removed; it was left as it is.")
                   .arg(path, other);
        break;
    case Refusal::TooDeep:
        text = QStringLiteral("%1 lies in folders nested too deep for Tidewell to shred; it and the folders holding it stay.")
                   .arg(path);
        break;
    case Refusal::Changed:
        text = QStringLiteral("%1 was replaced while it was being shredded; the new item was left as it is: shred it again if you want it gone.")
                   .arg(path);
        break;
    case Refusal::ChangedSinceListed:
        // As every removal with a listing says it.
        text = QStringLiteral("%1 stays (%2).").arg(path, other);
        break;
    case Refusal::HoldsWhatStays:
        text = QStringLiteral("%1 stays, for what it holds: %2.").arg(path, other);
        break;
    case Refusal::VolumeFull:
        text = QStringLiteral("%1 was not shredded: the volume “%2” is full. The space the overwrite took was given back "
                              "and the file was left in place.")
                   .arg(path, other);
        break;
    case Refusal::LeftRenamed:
        text = QStringLiteral("%1 could not be removed, and something took its name in the moment it was renamed to be "
                              "removed: the folder now stands beside it as “%2”.")
                   .arg(path, other);
        break;
    }
    return tw::Error(kDomain, UnableToRemove, text);
}

QString unlinkedNote(const QString &path, qint64 count, const QStringList &unlinked)
{
    if (count <= 0)
        return {};
    // The short form fits only when the one file is the item itself. For the item /a/f with the
    // list {/a/f} it is used; for the folder /a with the same list the longer form follows, since
    // the reader must learn which file inside it is meant.
    if (count == 1 && unlinked == QStringList{path})
        return QStringLiteral("%1 has another name (a hard link elsewhere): it was removed here, not overwritten, and its "
                              "contents can still be read under that name.")
            .arg(path);
    // The number is made a string so that all three values fit the single arg() call.
    // quotedPaths() gets the count beside the list because the list may hold only the first few
    // files.
    return QStringLiteral("%1 held %2 file(s) with another name (hard links elsewhere): they were removed here, not "
                          "overwritten, and their contents can still be read under those names (%3).")
        .arg(path, QString::number(count), LUNFileWalks::quotedPaths(count, unlinked));
}

namespace {

// Where what a file system did not write over can still be read.
QString whereContentsStay(const QString &fileSystem)
{
    // Compares with the exact kOverlay text, so callers must pass that constant for an overlay;
    // any other name, such as btrfs, gets the wording about blocks.
    return fileSystem == kOverlay ? QStringLiteral("in the layer beneath")
                                                      : QStringLiteral("in the blocks the file system keeps");
}

} // namespace

QString fileSystemNote(const QString &path, const QString &fileSystem, qint64 count, const QStringList &files)
{
    if (count <= 0)
        return {};
    if (count == 1 && files == QStringList{path})
        return QStringLiteral("%1 lies on %2, where writing a file does not reach its data: it was removed here, not "
                              "overwritten, and its contents can still be read %3.")
            .arg(path, fileSystem, whereContentsStay(fileSystem));
    // For /m/d on btrfs with count 3 this reads “/m/d lies on btrfs … its 3 file(s) were removed
    // here … can still be read in the blocks the file system keeps”, followed by the paths in
    // brackets.
    return QStringLiteral("%1 lies on %2, where writing a file does not reach its data: its %3 file(s) were removed "
                          "here, not overwritten, and their contents can still be read %4 (%5).")
        .arg(path, fileSystem, QString::number(count), whereContentsStay(fileSystem),
             LUNFileWalks::quotedPaths(count, files));
}

// Follows the same three-way choice as unlinkedNote(), but claims less: these files did get
// passes, so the text says only that the overwriting is not complete.
QString writtenMeanwhileNote(const QString &path, qint64 count, const QStringList &files)
{
    if (count <= 0)
        return {};
    if (count == 1 && files == QStringList{path})
        return QStringLiteral("%1 was still being written to while it was overwritten: it was removed, but not fully "
                              "overwritten.")
            .arg(path);
    return QStringLiteral("%1 held %2 file(s) still being written to while they were overwritten: they were removed, "
                          "but not fully overwritten (%3).")
        .arg(path, QString::number(count), LUNFileWalks::quotedPaths(count, files));
}

QString linkNote(const QString &path, bool now)
{
    // The word “now” tells the user that the item had turned into a link since it was listed, so
    // what they saw listed was not what was removed.
    return now ? QStringLiteral("%1 is a link now: only the link was removed.").arg(path)
               : QStringLiteral("%1 is a link: only the link was removed.").arg(path);
}

} // namespace SecureRemoverError
