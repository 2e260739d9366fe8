#pragma once
// The journal of the helper's staging folders (LUNFileWalks::Staging): the
// folders ".<name>.tidewell-<random>" (root's, mode 0700) it makes beside a
// destination, often in another user's folder, to write a copy in, to take a
// moved item into, or to make a missing folder in. Each is recorded, one small
// file per folder in the helper's own root-owned folder
// (LUNHelperStateFolder), and flushed to the device twice: before the folder
// is made (its name and its folder's identity), and once it is opened (its
// own device, inode, owner and type), before anything is put in it. The entry
// goes once the folder is gone, or left on purpose. So a helper killed at any
// step leaves entries that the next start sweeps once it listens
// (LUNFileWalks::sweepStagingLeftoversWhileServing), acting only where the
// folder recorded is still the one at its path, on the very staging folder
// recorded (found by its identity, under whatever name it has there now);
// an entry it cannot settle yet stays for a later try:
//  - a folder recorded before it was opened is removed only when it is a
//    folder of root's as closed and empty as the one made;
//  - what a copy or a missing folder's making put in its folder is the
//    helper's own making: the folder goes with everything in it;
//  - a move's folder gives what it holds back: the moved item to where it
//    was taken from, anything else beside the destination, except what the
//    destination held when it was checked, which goes (as the move would
//    have removed it).
// Entries that name no temporary name, or that were journalled by an
// earlier helper without the staging folder's identity, are read as unusable
// (an empty name), and the sweep only drops them.
//
// Thread-safe; no state in memory.

#include "LUNItemIdentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace LUNCopyJournal {

// Where a move took its item from, and what it was about to replace.
struct Move {
    QByteArray folder;  // the source's folder, as opened
    quint64 device = 0; // that folder's identity
    quint64 inode = 0;
    QByteArray name;    // the source's name in it
    LUNItemIdentity item;                    // the item, as checked
    std::optional<LUNItemIdentity> replaced; // what the destination held when checked
};

struct Entry {
    QByteArray folder;  // the destination's folder, as opened
    quint64 device = 0; // that folder's identity
    quint64 inode = 0;
    QByteArray name;    // the temporary name inside it
    std::optional<LUNItemIdentity> made; // the staging folder made under that name, once opened
    std::optional<Move> move;            // set for a move's staging folder
    QString file;       // the journal's file for it (set by begin and entries)
};

// A temporary name the journal accepts: ".<name>.tidewell-<random>", one
// path component.
bool isTemporaryName(const QByteArray &name);

// Records the entry (on the device before it returns); false when it could
// not be recorded, in which case the staging folder must not be made.
bool begin(Entry &entry);
// Records it again, in the same file (once the folder is opened); false when
// that failed, in which case nothing may be put in the folder.
bool update(const Entry &entry);
void end(const Entry &entry);
QList<Entry> entries();

} // namespace LUNCopyJournal
