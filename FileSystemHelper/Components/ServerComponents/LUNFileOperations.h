#pragma once
// The helper's file operations, run synchronously on the calling thread, as
// root. None of them follows a symbolic link at the path it was given, and
// the folders leading to it are resolved as LUNSafeFolder does (no link that
// a user could have swapped in is followed): removing, changing the mode
// or the owner of a link acts on the link; walks are descriptor-relative
// (openat/fstatat with AT_SYMLINK_NOFOLLOW) and copy links as links.
//
// Move and copy look at the source before they touch the destination: a
// missing source fails without removing anything. After that check they act
// on what they checked, never on a name again (a user who can write a folder
// can swap any name in it between two calls). Both pass through a staging
// folder of the helper's own (root's, mode 0700) beside the destination: a
// copy is written inside it, a moved item is renamed into it and checked
// there. From there the item goes in place: into a free destination by a
// rename that replaces nothing, onto an occupied one by exchanging the two,
// so that every exchange is between the staging folder and the destination
// and never involves the source's folder. What the exchange brings out is
// removed only when it is what the destination held when checked; anything
// else goes back into the destination's folder beside it (or stays in the
// staging folder), never anywhere else, no exchange is undone, and the error
// says where it is. An item that never left the staging folder goes back to
// where it was checked. The item is held by a descriptor from its check on,
// and a renamed one compared with it as it is now. An item changed meanwhile
// fails with EAGAIN. A move across file systems, or of a folder that cannot
// be renamed where it lies (an overlay's lower folder), copies and then
// removes the source: with a listing, the copy takes only what the listing
// holds unchanged, and the removal only what the listing holds unchanged and
// the copy took whole (what appeared meanwhile stays, named in the outcome);
// without one, only what the copy took whole. Every entry removed goes
// through LUNFileWalks::TakeAway. Folders a move or copy makes on the destination's way
// belong to the owner of the folder each is made in (LUNSafeFolder).
//
// Copies keep set-uid and set-gid bits only into a folder that nobody but
// root can write (owned by root, no write for group or others), where the
// source's volume honours them and the copy has the source's owner (group);
// they make no device node, no socket and no FIFO of root's, and fail naming
// such an entry. A move keeps them, across file systems too, as a rename
// does.
//
// None of them acts on a mount point or walks into one (a mounted volume is
// never emptied); a removal that took only part of an item says in its error
// what is gone. Moves and copies into and out of restore points keep the
// helper's restore records (LUNRestoreRecords): what goes out must be what
// the helper recorded, and only to where it recorded. What goes out (a
// restore) never replaces anything: a destination that holds something
// when it is checked, or is taken before the item's rename into it (which
// replaces nothing, on a volume that has such a rename; elsewhere no
// restore is made), refuses it with an error whose description starts with
// LUNHelperProtocol::kPlaceTakenPrefix, the item back where it lay and its
// record kept (and its times, which the moves changed, with it). An item
// changed in its restore point since it was set aside, or whose folder now
// lies on another volume, stays there (LUNRestoreRecords::checkRestore).
// Copies are journalled (LUNCopyJournal) while they are written.
//
// Paths must be absolute. They are taken as the file system's own bytes (any
// encoding; a NUL refuses the path); the QString forms encode theirs.
// Errors are POSIX errors whose description names the path concerned.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace LUNFileOperations {

// What a tool left in place of an item it set aside by copying (a thinned
// program): its device, inode and size, and the SHA-256 digest of its
// contents.
struct LeftInPlace {
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    QByteArray sha256;
};

// With a listing (what a list showed of the item) and an outcome, the item
// goes only while it is still the entry listed, and a folder's entries made
// or changed since the scan, and its mount points, stay with the folders
// holding them (LUNFileWalks::removeAt); the outcome says what went and what
// stayed. The item itself staying is an error saying why.
tw::OptionalError removeItem(const QByteArray &path, const tw::ListedEntry *listed = nullptr,
                             tw::RemovalOutcome *outcome = nullptr);
// A removal without a listing of a restore point, or of what lies in one,
// that the helper's records name (the request's check): the point's folder
// is opened once, without following a link, and checked against its record
// on that descriptor (LUNRestoreRecords::namesPoint); then the point goes by
// its name only while that still holds the folder checked (LUNFileWalks::
// TakeAway judges it), and what lies in it is reached below the descriptor,
// never through the path's text again. Any other folder under the point's
// name stays, named as changed.
tw::OptionalError removeFromRecordedPoint(const QByteArray &path);
// A folder that holds a mount point, or with a listing anything made or
// changed since the scan, is not moved: it stays whole, with an error naming
// what keeps it (in the outcome too), so no mounted volume ever moves with a
// folder and nothing the user was not shown goes into a restore point. It is
// judged again once renamed into the helper's staging folder (the mount
// table read anew, what travelled against the listing), and goes back whole
// when anything there keeps it.
tw::OptionalError moveItem(const QByteArray &source, const QByteArray &destination,
                           const tw::ListedEntry *listed = nullptr, tw::RemovalOutcome *outcome = nullptr);
// A restore (a move out of a restore point) that may replace what stands at
// the destination only while that is exactly `left` (the same file, owned by
// the item's owner, with that digest, checked on the file held) and only for
// an item the helper recorded as copied in (its original stayed in place).
// Anything else at the destination refuses it as moveItem does. The two are
// exchanged in one step, so that the place holds one or the other at every
// moment; on a volume that cannot do that (the kernel's NFS client, a FUSE
// file system) nothing is touched and the error names the volume.
tw::OptionalError restoreItem(const QByteArray &source, const QByteArray &destination, const LeftInPlace &left);
// With a listing, the item is copied only while it is still the entry
// listed (a copy a tool changes in place afterwards, say): otherwise nothing
// is copied and the error says why.
tw::OptionalError copyItem(const QByteArray &source, const QByteArray &destination,
                           const tw::ListedEntry *listed = nullptr);
// mode: POSIX permission bits (at most 07777). requester: the user the
// request is carried out for (the peer's uid). A change of mode or owner
// through a name of something that is not a folder and has more than one
// name (hard link) is refused unless the requester owns it or is root: the
// other name could be root's file that the user linked into their folder.
tw::OptionalError changeMode(quint64 mode, const QByteArray &path, uid_t requester);
tw::OptionalError changeOwner(const QString &owner, const QByteArray &path, uid_t requester);

tw::OptionalError removeItem(const QString &path);
tw::OptionalError moveItem(const QString &source, const QString &destination);
tw::OptionalError copyItem(const QString &source, const QString &destination);
tw::OptionalError changeMode(quint64 mode, const QString &path, uid_t requester = 0);
// owner: "user:group"; a missing or empty part leaves that id unchanged. The
// group "wheel", where the system has none, is group 0.
tw::OptionalError changeOwner(const QString &owner, const QString &path, uid_t requester = 0);

// The components of a path with "." and ".." worked out as the kernel would
// without links ("/a/./b/../c" gives a, c; ".." of "/" stays "/").
QList<QByteArray> pathComponents(const QByteArray &path);

// For tests: called between the steps of a move or a copy with the step's
// name ("opened", "checked", "staged", "taken", "created", "copied",
// "replacing", "exchanged", "placed"), the folder it acted in and the
// entry's name there, as "taken away" once an entry to be unlinked has been
// renamed out of reach (LUNFileWalks::TakeAway: its folder and new name),
// as "listed" once a walk (removal, copy, secure
// removal) has read a folder's entries, as "renamed" once a secure removal
// has given a folder it emptied a random name (that folder's holder and the
// name), before it removes the folder, and as "counted" when a secure
// removal's count of sizes enters a folder, with that folder and its name, so
// that a test can change the file system exactly where a user could between
// two system calls. Unset (the default), nothing is called. Set it only while
// no operation runs.
using StepHook = std::function<void(const char *step, int folderFd, const QByteArray &name)>;
void setStepHook(StepHook hook);

} // namespace LUNFileOperations
