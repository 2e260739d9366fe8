/*
 * Feeds the inherited list scan with the caches folders and holds back entries whose names are on
 * the ignore list. The constructors fix both up front; during the scan checkState() answers
 * Unchecked for a listed name, and p_list() then leaves that entry out.
 */
#include "OPXCacheCleanupOperation.h"

#include "Platform/Foundation/BaseDirectories.h"
#include "Platform/Foundation/SearchPaths.h"
#include "core/OPXConstants.h"

#include <QFileInfo>

OPXCacheCleanupOperation::OPXCacheCleanupOperation() : OPXCacheCleanupOperation(cachesFolders()) {}

OPXCacheCleanupOperation::OPXCacheCleanupOperation(const QList<QUrl> &urls) : OPXQuickCleanupListOperation(urls)
{
    setIgnoreList(QStringList{QStringLiteral("com.spotify.client")} + productCacheNames());
}

qint64 OPXCacheCleanupOperation::checkState(const QUrl &entry) const
{
    // Only the last path component is compared, whole and with case: "com.spotify.client" is held
    // back, while "com.spotify.client.old" would be offered.
    return ignoreListContainsItem(QFileInfo(entry.toLocalFile()).fileName()) ? OPXQuickCleanupItem::Unchecked
                                                                              : OPXQuickCleanupItem::Checked;
}

QList<QUrl> OPXCacheCleanupOperation::cachesFolders()
{
    QList<QUrl> folders;
    for (const QString &folder : tw::userCachesDirectories())
        folders.append(QUrl::fromLocalFile(folder));
    folders.append(QUrl::fromLocalFile(tw::rootPath(QStringLiteral("/Library/Caches"))));
    return folders;
}

QStringList OPXCacheCleanupOperation::productCacheNames()
{
    return {kOPXProductName,
            kOPXUninstallerApplicationName,
            kOPXLoginHelperApplicationName,
            kOPXMainApplicationBundleIdentifier,
            kOPXLoginHelperBundleIdentifier,
            kOPXFileSystemHelperLabel,
            kOPXUninstallerBundleIdentifier,
            kOPXInstallerBundleIdentifier};
}
