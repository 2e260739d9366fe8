/*
 * Presents the photo-cache scan as a cleaner: fixed identifier and icon, translated texts, and a
 * backup switch kept in the defaults rather than in a member. The scan itself decides what is
 * found and leaves the items unmarked, while removal is inherited.
 */
#include "OPXiOSPhotoCachePlugin.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXiOSPhotoCacheSearchOperation.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"

namespace {
// Part of the stored settings, so it is kept letter for letter.
const QString kBackupKey = QStringLiteral("needToCreateBackupsForiOSPhotoCachPlugin");
}

OPXiOSPhotoCachePlugin::OPXiOSPhotoCachePlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString OPXiOSPhotoCachePlugin::identifier() const
{
    return kOPXiOSPhotoCacheCleanerIdentifier;
}

QString OPXiOSPhotoCachePlugin::name() const
{
    // This key and the tooltip's have different stems, so neither can be derived from the other.
    return tw::localizedString(QStringLiteral("iOSPhotoCacheItemsPlugin"));
}

QString OPXiOSPhotoCachePlugin::iconName() const
{
    return QStringLiteral("iOSPhotoCachePlugin");
}

QString OPXiOSPhotoCachePlugin::info() const
{
    return tw::localizedString(QStringLiteral("iOSPhotoCachePlugin.Tooltip"));
}

QString OPXiOSPhotoCachePlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove cached photos from iOS devices"));
}

bool OPXiOSPhotoCachePlugin::doesBackup() const
{
    return OPXQuickCleanupPreferences::defaults().boolForKey(kBackupKey);
}

void OPXiOSPhotoCachePlugin::setDoesBackup(bool doesBackup)
{
    OPXQuickCleanupPreferences::defaults().setBool(kBackupKey, doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> OPXiOSPhotoCachePlugin::createOperation() const
{
    // The default constructor aims the scan at picturesFolder(): with the home /Users/me that is
    // /Users/me/Pictures.
    return std::make_shared<OPXiOSPhotoCacheSearchOperation>();
}
