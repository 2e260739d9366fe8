#include "OPXCacheCleanupOperation.h"

#include "Platform/Foundation/SearchPaths.h"

#include <QFileInfo>

OPXCacheCleanupOperation::OPXCacheCleanupOperation() : OPXCacheCleanupOperation(cachesFolders()) {}

OPXCacheCleanupOperation::OPXCacheCleanupOperation(const QList<QUrl> &urls) : OPXQuickCleanupListOperation(urls)
{
    setIgnoreList({QStringLiteral("com.spotify.client")});
}

qint64 OPXCacheCleanupOperation::checkState(const QUrl &entry) const
{
    return ignoreListContainsItem(QFileInfo(entry.toLocalFile()).fileName()) ? OPXQuickCleanupItem::Unchecked
                                                                              : OPXQuickCleanupItem::Checked;
}

QList<QUrl> OPXCacheCleanupOperation::cachesFolders()
{
    return {QUrl::fromLocalFile(tw::userLibraryPath(QStringLiteral("Caches"))),
            QUrl::fromLocalFile(tw::rootPath(QStringLiteral("/Library/Caches")))};
}
