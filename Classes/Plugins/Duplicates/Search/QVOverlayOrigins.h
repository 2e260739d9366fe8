#pragma once
// Where a file an overlay mount shows really lies. An overlay's mount point
// (its merged folder) shows the files of its layers: the upper layer's where
// it has one, else the first lower layer's. Such a file reached through the
// merged folder reports the overlay's device with the layer file's inode
// when every layer lies on one file system, so the same file reached
// through its layer's own folder looks like another file. The search asks
// here which layer file a path below a merged folder shows, and counts the
// two paths as one file.
//
// Read from the mount table once (the overlays' "lowerdir", "lowerdir+" and
// "upperdir" options); answers read the layers with lstat. Plain values; any
// thread.

#include "Platform/Hardware/Volumes.h"

#include <QByteArray>
#include <QList>

#include <optional>

class QVOverlayOrigins {
public:
    struct Overlay {
        QByteArray merged;        // the mount point
        QByteArray upper;         // empty for an overlay without one
        QList<QByteArray> lowers; // the top one first
    };

    // The overlays of the machine's mount table.
    static QVOverlayOrigins current();
    static QVOverlayOrigins fromTable(const QList<tw::MountEntry> &table);

    // Only the overlays whose merged folder and at least one of whose layers
    // lie within `folder` (or are it): those through which a search of
    // `folder` could meet one file twice.
    QVOverlayOrigins within(const QByteArray &folder) const;

    bool isEmpty() const { return m_overlays.isEmpty(); }
    const QList<Overlay> &overlays() const { return m_overlays; }

    // The path of the layer file that `path` (an absolute path, below an
    // overlay's merged folder) shows: the upper layer's entry where there is
    // one, else the first lower layer's; nothing for a path below no merged
    // folder, for the merged folder itself and where no layer holds it.
    std::optional<QByteArray> layerPath(const QByteArray &path) const;

    // Whether `path` is `folder` or lies below it.
    static bool isWithin(const QByteArray &path, const QByteArray &folder);

private:
    QList<Overlay> m_overlays;
};
