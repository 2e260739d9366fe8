#pragma once
// One bundle whose executable thinning would shrink: the bundle's URL (the
// item's identity), its executable's path, and as size the bytes thinning
// would save (the slices of other processors). Marked at creation.
//
// What its removal acts on is the executable file, not the bundle: its
// removalEntry() is that file as the scan listed it (its path, links inside
// the bundle resolved, and its identity), for the copy into a restore point
// and the thinning to take only that file.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

class QVBinaryFile : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<QVBinaryFile>;

    QVBinaryFile() = default;

    // The item for a bundle, or null when it is not to be offered: its
    // executable is owned by root, cannot be read, is not a universal file
    // with the host's slice and another, or would save nothing. The
    // executable is listed (as by a scan begun at `scanStarted`) before it
    // is read.
    static Ptr binaryFileWithURL(const QUrl &bundleURL, qint64 scanStarted = 0);

    QString pathToBinaryFile() const;
    void setPathToBinaryFile(const QString &path);

    std::optional<tw::ListedEntry> removalEntry() const override;
    void setListedExecutable(const tw::ListedEntry &listed);

private:
    mutable QMutex m_pathMutex;
    QString m_pathToBinaryFile;
    std::optional<tw::ListedEntry> m_listedExecutable; // under m_pathMutex
};
