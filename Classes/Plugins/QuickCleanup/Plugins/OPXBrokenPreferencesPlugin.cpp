/*
 * Supplies the texts, the backup switch and the scan of one cleaner. It holds no state of its own:
 * texts are looked up on each call and the switch lives in the Quick Cleanup defaults. Only the
 * scan is chosen here, so removal stays with the base class.
 */
#include "OPXBrokenPreferencesPlugin.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/BrokenPreferences/OPXBrokenPreferencesOperation.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"

namespace {
// Shared by doesBackup() and setDoesBackup(); changing it would lose the choice users have already
// stored.
const QString kBackupKey = QStringLiteral("needToCreateBackupsForBrokenPreferencesPlugin");
}

OPXBrokenPreferencesPlugin::OPXBrokenPreferencesPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString OPXBrokenPreferencesPlugin::identifier() const
{
    return kOPXBrokenPreferencesCleanerIdentifier;
}

QString OPXBrokenPreferencesPlugin::name() const
{
    // The argument is a key into the string table, whereas the icon name below is used
    // untranslated.
    return tw::localizedString(QStringLiteral("BrokenPreferences"));
}

QString OPXBrokenPreferencesPlugin::iconName() const
{
    return QStringLiteral("BrokenPreferences");
}

QString OPXBrokenPreferencesPlugin::info() const
{
    return tw::localizedString(QStringLiteral("BrokenPreferences.Tooltip"));
}

QString OPXBrokenPreferencesPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove broken application preference files"));
}

bool OPXBrokenPreferencesPlugin::doesBackup() const
{
    return OPXQuickCleanupPreferences::defaults().boolForKey(kBackupKey);
}

void OPXBrokenPreferencesPlugin::setDoesBackup(bool doesBackup)
{
    OPXQuickCleanupPreferences::defaults().setBool(kBackupKey, doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> OPXBrokenPreferencesPlugin::createOperation() const
{
    // A new operation for each call, because an operation carries the state of a single run, such
    // as hasExecuted().
    return std::make_shared<OPXBrokenPreferencesOperation>();
}
