#pragma once
// The helper's file operations, run synchronously on the calling thread, as
// root. None of them follows a symbolic link at the path it was given, and
// the folders leading to it are resolved as LUNSafeFolder does (no link that
// a user could have swapped in is followed): removing, changing the mode
// or the owner of a link acts on the link; walks are descriptor-relative
// (openat/fstatat with AT_SYMLINK_NOFOLLOW) and copy links as links.
//
// Move and copy look at the source before they touch the destination: a
// missing source fails without removing anything. The destination is then
// replaced in one rename where the file system allows it (a copy is written
// under a temporary name beside the destination first); a move across file
// systems copies and then removes the source.
//
// None of them acts on a mount point or walks into one (a mounted volume is
// never emptied); a removal that took only part of an item says in its error
// what is gone. Moves and copies into and out of restore points keep the
// helper's restore records (LUNRestoreRecords): what goes out must be what
// the helper recorded, and only to where it recorded. Copies are journalled
// (LUNCopyJournal) while they are written.
//
// Paths must be absolute. They are taken as the file system's own bytes (any
// encoding; a NUL refuses the path); the QString forms encode theirs.
// Errors are POSIX errors whose description names the path concerned.

#include "Platform/Foundation/Error.h"

#include <QString>

namespace LUNFileOperations {

tw::OptionalError removeItem(const QByteArray &path);
tw::OptionalError moveItem(const QByteArray &source, const QByteArray &destination);
tw::OptionalError copyItem(const QByteArray &source, const QByteArray &destination);
// mode: POSIX permission bits (at most 07777).
tw::OptionalError changeMode(quint64 mode, const QByteArray &path);
tw::OptionalError changeOwner(const QString &owner, const QByteArray &path);

tw::OptionalError removeItem(const QString &path);
tw::OptionalError moveItem(const QString &source, const QString &destination);
tw::OptionalError copyItem(const QString &source, const QString &destination);
tw::OptionalError changeMode(quint64 mode, const QString &path);
// owner: "user:group"; a missing or empty part leaves that id unchanged. The
// group "wheel", where the system has none, is group 0.
tw::OptionalError changeOwner(const QString &owner, const QString &path);

// Removes what copies cut short by a crash left behind (the copy journal's
// entries), and empties the journal. Run once when the helper starts.
void removeCopyLeftovers();

} // namespace LUNFileOperations
