#pragma once
// What the helper itself recorded about the items it moved or copied into
// restore points, so that a restore goes only where it recorded.
//
// A restore point item is anything below a Backups folder of the
// application's support folder (…/Library/Application Support/Tidewell/
// Backups/<point>/…). When a move or copy puts an item there, the helper
// records the item's original path, where it now lies, the item's identity
// as it stands there (device, inode, type, owner, size, birth, modification
// and status-change times: LUNItemIdentity), for a folder the identities of
// everything in it (its listing), the device and mount of the folder it
// came from, and its restore point folder's identity, one small file per
// item in a folder per restore point, inside the helper's own root-owned
// folder (LUNHelperStateFolder). A move or copy out of a restore point is
// carried out only when a record names exactly that item and that
// destination, the item is still the one recorded, unchanged (nothing in it
// written, added, removed or changed), and its point is still the folder
// recorded. An item changed in the point is damaged; a saved folder that
// only gained entries (everything it held unchanged) stays in its point,
// named with what it gained, and an item the helper has no record of is
// named as such: both are intact as far as anyone can tell, and never
// called damaged. Nor is it carried out when its destination's folder now
// lies on another volume than the one it came from (one mounted over it
// since; a volume of no disk, whose device number the system hands out
// again, such as a memory or FUSE volume, counts as another once it was
// mounted again, which gives its mount another number within the boot):
// that error's description starts with
// LUNHelperProtocol::kFolderOtherVolumePrefix. A point renamed away
// (and perhaps made again under its name) is another folder: its records no
// longer let anything out and are dropped when next met. Records from before
// identities were complete are refused. The index the application keeps
// (user-writable) never decides.
//
// Restore points made before the helper kept records have none: an item of
// such a point (one whose point has no record at all) may go back only to
// the path its place in the point spells (<point>/<n><original path>), into
// a folder owned by the item's owner, and never when root owns the item (a
// root-owned item a user moved about in their own Backups folder cannot be
// told from one set aside there).
//
// Records are read through the project's property-list functions and
// written atomically. Thread-safe; no state in memory.

#include "LUNItemIdentity.h"
#include "LUNSafeFolder.h"
#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace LUNRestoreRecords {

// Whether a normalised absolute path lies inside a restore point.
bool isInsideRestorePoints(const QByteArray &path);
// Whether the normalised absolute path is a restore point, or lies inside
// one, that the helper's own records name: the point's folder (opened as
// LUNSafeFolder opens, no link a user could have put there followed) is
// the very folder a complete record of that point names (the same entry and
// owner). Its path alone tells nothing: a folder of anyone's may be named
// that way.
bool isRecordedPoint(const QByteArray &path);
// The restore point folder a normalised absolute path lies in (or is);
// empty for a path outside the restore points.
QByteArray pointOf(const QByteArray &path);
// Whether the folder held by `folderFd` is the very folder a complete record
// of the point `point` names: the check of isRecordedPoint, made on a
// descriptor the caller keeps, so that what it then does through that
// descriptor is done to the folder checked.
bool namesPoint(const QByteArray &point, int folderFd);

// A symbolic link met on the way to an item's folder: its path as the walk
// reached it and what it held.
using Link = LUNSafeFolder::Link;

// What a saved folder holds: each entry below it by its path inside it
// ("/a/b"), with its identity; the folders in it that could not be read (or
// were not entered, being deeper than a walk goes) by their paths.
struct Listing {
    std::map<QByteArray, LUNItemIdentity> entries;
    QSet<QByteArray> unread;
};

struct Record {
    QByteArray original;
    QByteArray backup;
    LUNItemIdentity item;  // as it went in
    LUNItemIdentity point; // its restore point's folder then
    // The links on the way to the original's folder then (none for records
    // written before they were kept).
    std::optional<QList<Link>> links;
    // Copied in: the original stayed in place (a tool then changed it there).
    bool copied = false;
    // The device of the original's folder then (none for earlier records).
    std::optional<quint64> folderDevice;
    // The number of that folder's mount then, and the boot it was read in
    // (none for earlier records).
    std::optional<quint64> folderMount;
    QByteArray boot;
    // A folder's, in records of earlier helpers: the digest of what it held
    // (contentsDigest; none for a file).
    std::optional<QByteArray> contents;
    // A folder's: what it held (listingOf; none for a file, and for earlier
    // records).
    std::optional<Listing> listing;
};

// After an item was put at `backup` (standing there as `item`, the entry of
// the folder open as backupHolder), taken from `original`, whose folder (on
// the device `folderDevice`, open as folderFd) the move reached through
// `linksOnTheWay` (as the walk that opened it followed them:
// LUNSafeFolder::open).
void recordSetAside(const QByteArray &original, const QByteArray &backup, const LUNItemIdentity &item,
                    const QList<Link> &linksOnTheWay, bool copied, quint64 folderDevice, int backupHolder,
                    int folderFd);
// After a restore that did not take place moved the item at `backup` away
// and back (the entry of the folder open as backupHolder, the item the
// record names, standing there now as `item`): its record takes the
// times the moves gave it.
void noteReturned(const QByteArray &backup, int backupHolder, const LUNItemIdentity &item);
// A digest of the identities of everything inside the folder `name` of the
// folder open as holder (each entry's path inside it, device, inode, type,
// owner, size and times, in name order, no link followed; a folder in it
// that cannot be read counts as such, and none deeper than a walk goes is
// entered); none when `name` is not the folder `expected`.
std::optional<QByteArray> contentsDigest(int holder, const QByteArray &name, const LUNItemIdentity &expected);
// What the folder `name` of the folder open as holder holds (no link
// followed, none deeper than a walk goes entered); none when `name` is not
// the folder `expected`.
std::optional<Listing> listingOf(int holder, const QByteArray &name, const LUNItemIdentity &expected);
// The entries `now` holds beyond what `then` held (only the topmost of a
// folder gained whole), when everything `then` held is still there, the
// same (a folder the same item: its times follow its entries; anything else
// unchanged); none when something `then` held is gone or changed.
std::optional<QList<QByteArray>> gainedEntries(const Listing &then, const Listing &now);
// The (complete) record of the item at `backup`, when there is one.
std::optional<Record> recordFor(const QByteArray &backup);
// Before the item at `backup` (as checked: `item`, the entry of the folder
// open as backupHolder) goes to `destination`, whose folder exists with
// status `folder` (open as folderFd). An error refuses it; it is logged. Its description
// starts with LUNHelperProtocol::kDamagedRestorePointPrefix only when the
// item is not what was set aside (another item, or changed in the point);
// with kRecordMissingPrefix when the helper has no usable record of it;
// with kGainedEntriesPrefix for a saved folder that holds entries beyond
// what it held, all of that unchanged; with kFolderOtherVolumePrefix when
// its folder is now another volume.
tw::OptionalError checkRestore(const QByteArray &backup, int backupHolder, const QByteArray &destination,
                               const LUNItemIdentity &item, const struct stat &folder, int folderFd);
// Opens the folder an item of a restore point (at `backup`) goes back to,
// for a restore. With a record that kept the links on the way, the walk
// follows exactly those links (each still holding what it held) and no
// other; without one, a link in place of the folder itself is refused and
// the rest is walked as LUNSafeFolder does. -1 with errno set: ENOENT (or
// ENOTDIR) when a folder of the way is missing, ELOOP when one is a link that
// may not be followed; `stoppedAt` then names that folder.
int openWayBack(const QByteArray &backup, const QByteArray &folder, QByteArray &stoppedAt);

// After `path` was moved away or removed: drops its record when the item is
// gone, or every record of a restore point whose folder `path` was.
void forget(const QByteArray &path);

} // namespace LUNRestoreRecords
