#pragma once
// An item the helper checked, held from the check on by an O_PATH descriptor
// (opened without following a link): whatever happens to names, the
// descriptor refers to that item and to no other. What a name holds after a
// rename is compared with the held item as it is now, not with the identity
// read before the rename: on an overlay, renaming (or opening for writing) a
// lower layer's file copies it up, and the same item then reports the new
// upper file's birth time (and, where the layers keep no origin, its device
// and inode). Elsewhere an item's identity does not change, so the comparison
// is the one with the identity read before.
//
// Owns its descriptor; used on one thread.

#include "LUNItemIdentity.h"
#include "ScopedFd.h"

#include <QByteArray>

#include <optional>

struct LUNPinnedItem {
    ScopedFd fd;
    LUNItemIdentity checked; // as checked, before anything was done to it

    // Holds the entry `name` of the folder open as folderFd when it is the
    // entry `as` (device, inode, type, birth time), and keeps `as` as the
    // item checked; false with errno set otherwise (EAGAIN: another item
    // stands there).
    bool pin(int folderFd, const QByteArray &name, const LUNItemIdentity &as);
    bool pinned() const { return fd.valid(); }
    // The held item as it is now, or nothing with errno set.
    std::optional<LUNItemIdentity> now() const;
    // What `name` in folderFd holds, when it is the held item; else nothing.
    std::optional<LUNItemIdentity> at(int folderFd, const QByteArray &name) const;
    // Whether `name` in folderFd holds the held item with the owner and (but
    // for a folder, whose size follows its entries) the size it was checked
    // with.
    bool isAsCheckedAt(int folderFd, const QByteArray &name) const;
};
