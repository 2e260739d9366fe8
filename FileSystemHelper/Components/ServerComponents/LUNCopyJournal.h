#pragma once
// The journal of copies in progress. A copy (and a move across file systems,
// which copies) is written inside a staging folder the helper makes beside
// its destination (".<name>.tidewell-<random>", root's, mode 0700); that
// name, its folder's identity and the staging folder's own (device, inode,
// owner, type) are recorded, one small file per copy in the helper's own
// root-owned folder (LUNHelperStateFolder), and flushed to the device before
// the first byte of the copy is written. The entry goes once the copy is in
// place or cleaned up, so a copy cut short by a crash or a kill is found,
// and removed, when the helper starts again (LUNFileOperations::
// removeCopyLeftovers): only when the name still holds that very folder.
// Entries that name no temporary name, or that were journalled without the
// staging folder's identity (by an earlier helper), are read as unusable
// (an empty name), and the sweep only drops them.
//
// Thread-safe; no state in memory.

#include "LUNItemIdentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace LUNCopyJournal {

struct Entry {
    QByteArray folder;  // the destination's folder, as opened
    quint64 device = 0; // that folder's identity
    quint64 inode = 0;
    QByteArray name;    // the temporary name inside it
    std::optional<LUNItemIdentity> made; // the staging folder made under that name
    QString file;       // the journal's file for it (set by begin and entries)
};

// A temporary name the journal accepts: ".<name>.tidewell-<random>", one
// path component.
bool isTemporaryName(const QByteArray &name);

// Records the entry (on the device before it returns); false when it could
// not be recorded, in which case the copy must not start.
bool begin(Entry &entry);
void end(const Entry &entry);
QList<Entry> entries();

} // namespace LUNCopyJournal
