#pragma once
// What the helper itself recorded about the items it moved or copied into
// restore points, so that a restore goes only where it recorded.
//
// A restore point item is anything below a Backups folder of the
// application's support folder (…/Library/Application Support/Tidewell/
// Backups/<point>/…). When a move or copy puts an item there, the helper
// records the item's original path, where it now lies and its identity
// (device and inode), one small file per item in a folder per restore point,
// inside the helper's own root-owned folder (LUNHelperStateFolder). A move or
// copy out of a restore point is carried out only when a record names
// exactly that item and that destination and the item still has the
// recorded identity. The index the application keeps (user-writable) never
// decides.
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

#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <optional>
#include <sys/stat.h>

namespace LUNRestoreRecords {

// Whether a normalised absolute path lies inside a restore point.
bool isInsideRestorePoints(const QByteArray &path);

struct Record {
    QByteArray original;
    QByteArray backup;
    quint64 device = 0;
    quint64 inode = 0;
};

// After an item was put at `backup` (status `item`).
void recordSetAside(const QByteArray &original, const QByteArray &backup, const struct stat &item);
// The record of the item at `backup`, when there is one.
std::optional<Record> recordFor(const QByteArray &backup);
// Before the item at `backup` (status `item`) goes to `destination`, whose
// folder exists with status `folder`. An error (its description starts with
// LUNHelperProtocol::kDamagedRestorePointPrefix) refuses it; it is logged.
tw::OptionalError checkRestore(const QByteArray &backup, const QByteArray &destination, const struct stat &item,
                               const struct stat &folder);
// After `path` was moved away or removed: drops its record when the item is
// gone, or every record of a restore point whose folder `path` was.
void forget(const QByteArray &path);

} // namespace LUNRestoreRecords
