#pragma once
// The caches scan: the direct entries of the user domain's caches folders
// (tw::userCachesDirectories(): $XDG_CACHE_HOME, then ~/Library/Caches where
// it exists) and of the local domain's (<root>/Library/Caches; never a Linux
// system folder such as /var/cache, which holds state), except those whose
// name is on the ignore list: "com.spotify.client" and this product's own
// caches (its applications' names and bundle identifiers). Those are neither
// reported nor counted as done.

#include "OPXQuickCleanupListOperation.h"

class OPXCacheCleanupOperation : public OPXQuickCleanupListOperation {
public:
    OPXCacheCleanupOperation();
    // Scans other folders with the same ignore list (tests, benchmarks).
    explicit OPXCacheCleanupOperation(const QList<QUrl> &urls);

    qint64 checkState(const QUrl &entry) const override;

    static QList<QUrl> cachesFolders();
    // The names of this product's own cache folders.
    static QStringList productCacheNames();
};
