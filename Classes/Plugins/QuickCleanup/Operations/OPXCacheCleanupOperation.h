#pragma once
// The caches scan: the direct entries of the user's and the local Caches
// folders (~/Library/Caches, then <root>/Library/Caches), except those whose
// name is on the ignore list ("com.spotify.client"), which are neither
// reported nor counted as done.

#include "OPXQuickCleanupListOperation.h"

class OPXCacheCleanupOperation : public OPXQuickCleanupListOperation {
public:
    OPXCacheCleanupOperation();
    // Scans other folders with the same ignore list (tests, benchmarks).
    explicit OPXCacheCleanupOperation(const QList<QUrl> &urls);

    qint64 checkState(const QUrl &entry) const override;

    static QList<QUrl> cachesFolders();
};
