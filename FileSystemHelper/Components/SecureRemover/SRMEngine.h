#pragma once
// The secure overwrite engine: plain functions driven by a flag word. A walk
// over the given paths overwrites every regular file's data and extended
// attributes with the passes of the chosen mode, flushing each pass to the
// device, truncates the file, renames every entry to a random name in its
// folder (where the file system can: an overlay's lower folder keeps its
// name) and removes it once it is checked to be the entry held since before
// the rename; folders are removed after their contents, and only when
// everything in them went: what was made in a folder while the walk ran
// (read again before the folder goes) stays, named, and so does the folder,
// under its own name. A folder is renamed only once it is found empty, and
// one that cannot then be removed (something made in it in that moment)
// takes its own name back at once.
//
// The walk is physical and descriptor-relative: every entry is reached through
// its parent folder's descriptor, symbolic links are removed and never
// followed, a file is written only after its (device, inode) matches what the
// walk saw, and nothing mounted (another volume, or a bind mount, as the
// mount table tells, looked at again before each entry) is touched, a volume
// mounted while the walk runs included. A path that names no entry, an item
// the system protects, a mount point and an item whose folder is locked
// (immutable or append-only: it could not lose the item) are refused before
// anything of them is read; any other path's start is reported
// (LUNSRMWrapper::reportStart) before the walk reads it. A locked folder met
// on the walk is refused before anything inside it is touched. A regular
// file with another name (a hard link) is unlinked, not overwritten, since
// that name keeps its data; each is reported (LUNSRMWrapper::reportUnlinked)
// while it still has a name after the unlink, and taken back when the walk
// overwrites the file under its last name. An entry that is not the one
// judged when it is renamed (another took its name meanwhile) goes back
// under its name and stays, named (LUNSRMWrapper::keepInside, or the path's
// own refusal). A folder's own entries are taken before its folders.
// Progress, completion, the first error and the cancelled flag go through the
// LUNSRMWrapper passed in. Folders nested more than 256 levels below the
// starting entry are not entered: they fail as entries that could not be
// removed.
//
// Small regular files (up to 1 MiB) of one folder are handled in batches of
// up to 256 files or 64 MiB: each file's passes are written (all but the last
// flushed as they end), then the batch's last passes are flushed, the files
// renamed, the folder flushed once and the entries removed. No name changes
// before its file's data is on the device, no entry goes before its rename is,
// and a file that fails fails alone: the rest of its batch is still removed,
// and completions keep walk order. Larger files and other entries are handled
// one at a time, after the batch before them has finished.
//
// Only a file's data is written, where it lies (its holes never: no pass
// takes the volume's room); a pass that runs out of room anyway gives back
// what it took and fails the file, naming the full volume. A file that
// changes under its passes gets another round to its new end, at most four
// in all, and is reported (LUNSRMWrapper::reportNotOverwritten) when it
// still changed. So are the files of a file system where writing does not
// reach the data (overlayfs, btrfs, ZFS, bcachefs), removed, not
// overwritten, and a path that is a link, of which only the link goes. A
// path whose listed entry (LUNSRMWrapper::listedEntry) no longer matches
// what stands there is left as it is, unless a link now stands there. Inside
// a listed folder each entry is judged when the walk meets it, as the
// helper's removal walk judges it (LUNFileWalks::InsideVerdicts): one made
// or changed since the folder was listed is neither overwritten nor removed
// (LUNSRMWrapper::keepInside), and the folders holding it stay.

#include "FileSystemHelper/Components/SecureRemover/SRMPasses.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <span>

class LUNSRMWrapper;

namespace srm {

enum Flag : quint32 {
    kForce = 0x08,
    kRecursive = 0x20,
    kSimpleMode = 0x10000,
    kOpenBSDMode = 0x20000,
    kDoDMode = 0x40000,
    kDoEMode = 0x80000,
    kGutmannMode = 0x100000,
};

// US DoD before US DoE before OpenBSD before Simple; none of them → Gutmann.
Mode modeForFlags(quint32 flags);

// A 14-character name of ASCII letters and digits.
QByteArray randomName();

// Runs the walk over the paths; trailing "/" are dropped first.
void removeItems(const QStringList &paths, quint32 flags, LUNSRMWrapper &wrapper);

} // namespace srm
