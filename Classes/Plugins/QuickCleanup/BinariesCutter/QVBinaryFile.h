#pragma once
// One bundle whose executable thinning would shrink: the bundle's URL (the
// item's identity), its executable's path, and as size the bytes thinning
// would save (the slices of other processors). Marked at creation.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

class QVBinaryFile : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<QVBinaryFile>;

    QVBinaryFile() = default;

    // The item for a bundle, or null when it is not to be offered: its
    // executable is owned by root, cannot be read, is not a universal file
    // with the host's slice and another, or would save nothing.
    static Ptr binaryFileWithURL(const QUrl &bundleURL);

    QString pathToBinaryFile() const;
    void setPathToBinaryFile(const QString &path);

private:
    mutable QMutex m_pathMutex;
    QString m_pathToBinaryFile;
};
