#pragma once
// What the helper itself recorded about the items it moved or copied into
// restore points, so that a restore goes only where it recorded.
//
// A restore point item is anything below a Backups folder of the
// application's support folder (…/Library/Application Support/Tidewell/
// Backups/<point>/…). When a move or copy puts an item there, the helper
// records the item's original path, where it now lies, the item's identity
// as it stands there (device, inode, type, owner, size, birth, modification
// and status-change times: LUNItemIdentity), for a folder a digest of the
// identities of everything in it, the device of the folder it came from, and
// its restore point folder's identity, one small file per item in a folder
// per restore point, inside the helper's own root-owned folder
// (LUNHelperStateFolder). A move or copy out of a restore point is carried
// out only when a record names exactly that item and that destination, the
// item is still the one recorded, unchanged (nothing in it written, added,
// removed or changed), and its point is still the folder recorded; an item
// changed in the point is damaged. Nor is it carried out when its
// destination's folder now lies on another volume than the one it came from
// (one mounted over it since): that error's description starts with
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
#include <optional>
#include <sys/stat.h>

namespace LUNRestoreRecords {

// Whether a normalised absolute path lies inside a restore point.
bool isInsideRestorePoints(const QByteArray &path);

// A symbolic link met on the way to an item's folder: its path as the walk
// reached it and what it held.
using Link = LUNSafeFolder::Link;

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
    // A folder's: the digest of what it held (contentsDigest; none for a
    // file, and for earlier records).
    std::optional<QByteArray> contents;
};

// After an item was put at `backup` (standing there as `item`, the entry of
// the folder open as backupHolder), taken from `original`, whose folder (on
// the device `folderDevice`) the move reached through `linksOnTheWay` (as the
// walk that opened it followed them: LUNSafeFolder::open).
void recordSetAside(const QByteArray &original, const QByteArray &backup, const LUNItemIdentity &item,
                    const QList<Link> &linksOnTheWay, bool copied, quint64 folderDevice, int backupHolder);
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
// The (complete) record of the item at `backup`, when there is one.
std::optional<Record> recordFor(const QByteArray &backup);
// Before the item at `backup` (as checked: `item`, the entry of the folder
// open as backupHolder) goes to `destination`, whose folder exists with
// status `folder`. An error (its description starts with
// LUNHelperProtocol::kDamagedRestorePointPrefix, or with
// kFolderOtherVolumePrefix) refuses it; it is logged.
tw::OptionalError checkRestore(const QByteArray &backup, int backupHolder, const QByteArray &destination,
                               const LUNItemIdentity &item, const struct stat &folder);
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
