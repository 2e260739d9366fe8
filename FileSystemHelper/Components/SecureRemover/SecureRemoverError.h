#pragma once
// Errors of the secure-removal engine, domain "LUNSRMWrapper":
//   0 "Unable to remove", 1 "A general system error occurred",
//   2 "The operation was canceled".
// An item the engine refuses to touch fails with code 0 too, but with a text
// that names it and says why, in words its user can act on (refusal()).

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace SecureRemoverError {

inline const QString kDomain = QStringLiteral("LUNSRMWrapper");

enum Code : int {
    UnableToRemove = 0,
    GeneralSystemError = 1,
    Canceled = 2,
};

// The text for a code, or nullopt for a code outside the table.
std::optional<QString> descriptionForCode(int code);

// The domain's error for a code; an unknown code gets an empty description.
tw::Error errorWithCode(int code);

// Why an item is left as it is.
enum class Refusal {
    NoOwnName, // "", "." or "..": no file or folder of its own
    Missing, // nothing stands at the path (any more)
    ThroughLink, // a link stands among the folders leading to it
    SystemItem, // a file or folder the system needs
    LockedFolder, // a folder marked immutable or append-only
    InLockedFolder, // an item whose folder is marked immutable or append-only
    TooDeep, // folders nested deeper than the engine goes
    Changed, // replaced by something else while it was shredded
    ChangedSinceListed, // not the entry the user was shown any more (`other`: tw::verdictReason)
    HoldsWhatStays, // a listed folder holding what was made or changed since (`other`: what, with why)
    VolumeFull, // an overwrite ran out of space (`other`: the volume's mount point)
    LeftRenamed, // a folder that could not be removed, whose own name was taken meanwhile (`other`: the name it has)
};

// The refusal's error (code UnableToRemove) for the item at `path`. `other`
// is, for ThroughLink, the link found in the way (when one was); for
// InLockedFolder, the locked folder; for HoldsWhatStays, the entries that
// stay (tw::RemovalOutcome::keptDescription); for LeftRenamed, the folder's
// name now.
tw::Error refusal(Refusal why, const QString &path, const QString &other = {});

// What a removal that succeeded says of the files it could only unlink: each
// had another name (a hard link elsewhere), which still shows its contents.
// `unlinked` is the first few of them, `count` how many there were; `path`
// the item removed. Empty when there were none.
QString unlinkedNote(const QString &path, qint64 count, const QStringList &unlinked);

// The name the notes give an overlay's file system.
inline const QString kOverlay = QStringLiteral("an overlay");

// The same for files on a file system where writing a file does not reach
// its data (`fileSystem`: kOverlay, "btrfs" …): removed here, not
// overwritten.
QString fileSystemNote(const QString &path, const QString &fileSystem, qint64 count, const QStringList &files);

// The same for files still written to after the last round of passes:
// removed, but not fully overwritten.
QString writtenMeanwhileNote(const QString &path, qint64 count, const QStringList &files);

// What the removal of a path that is a link says: only the link went.
// `now`: it was listed as something else.
QString linkNote(const QString &path, bool now);

} // namespace SecureRemoverError
