/*
 * Offers the cache scan as a cleaner, with its backup switch held by the preferences controller
 * instead of being read from the defaults directly. Both switch methods therefore have to cope
 * with a missing controller. Removal is left to the base class.
 */
#include "QVCacheCleanerPlugin.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXCacheCleanupOperation.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVCacheCleanerPlugin::QVCacheCleanerPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVCacheCleanerPlugin::identifier() const
{
    return kOPXCachesCleanerIdentifier;
}

QString QVCacheCleanerPlugin::name() const
{
    return tw::localizedString(QStringLiteral("55xx00xx55-name"));
}

QString QVCacheCleanerPlugin::iconName() const
{
    return QStringLiteral("Cache-cleaner_128");
}

QString QVCacheCleanerPlugin::info() const
{
    return tw::localizedString(QStringLiteral("CacheCleanup.Tooltip"));
}

QString QVCacheCleanerPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove system and user cache files"));
}

bool QVCacheCleanerPlugin::doesBackup() const
{
    QVPellamyPreferencesController *preferences = preferencesController();
    // The null test comes first and short-circuits, so a missing controller reads as backups off.
    return preferences && preferences->needToCreateBackupsForCacheCleanerPlugin();
}

void QVCacheCleanerPlugin::setDoesBackup(bool doesBackup)
{
    // The controller is fetched afresh on each call and not cached, so one that appears later is
    // picked up.
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->setNeedToCreateBackupsForCacheCleanerPlugin(doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> QVCacheCleanerPlugin::createOperation() const
{
    // Created without settings: unlike the binaries cleaner, nothing from the preferences is
    // passed to the scan here.
    return std::make_shared<OPXCacheCleanupOperation>();
}
