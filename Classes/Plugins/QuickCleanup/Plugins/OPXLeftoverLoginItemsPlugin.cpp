/*
 * Describes one cleaner to the rest of Quick Cleanup and creates its scan. The backup switch goes
 * directly to the stored defaults in both directions, so a value set here is what the next
 * doesBackup() reads. Found items are removed by the base class's operation.
 */
#include "OPXLeftoverLoginItemsPlugin.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverLoginItemsOperation.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"

namespace {
// The reader and the writer of the switch must use the same key, hence one constant.
const QString kBackupKey = QStringLiteral("needToCreateBackupsForLeftoverLoginItemsPlugin");
}

OPXLeftoverLoginItemsPlugin::OPXLeftoverLoginItemsPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString OPXLeftoverLoginItemsPlugin::identifier() const
{
    return kOPXLeftoverLoginItemsCleanerIdentifier;
}

QString OPXLeftoverLoginItemsPlugin::name() const
{
    return tw::localizedString(QStringLiteral("LeftoverLoginItemsPlugin"));
}

QString OPXLeftoverLoginItemsPlugin::iconName() const
{
    return QStringLiteral("LeftoverLoginItems");
}

QString OPXLeftoverLoginItemsPlugin::info() const
{
    return tw::localizedString(QStringLiteral("LeftoverLoginItemsPlugin.Tooltip"));
}

QString OPXLeftoverLoginItemsPlugin::description() const
{
    // The English sentence is itself the lookup key, so rewording it here also means changing the
    // key in the string table.
    return tw::localizedString(QStringLiteral("Remove broken links pointing to missing login items"));
}

bool OPXLeftoverLoginItemsPlugin::doesBackup() const
{
    return OPXQuickCleanupPreferences::defaults().boolForKey(kBackupKey);
}

void OPXLeftoverLoginItemsPlugin::setDoesBackup(bool doesBackup)
{
    OPXQuickCleanupPreferences::defaults().setBool(kBackupKey, doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> OPXLeftoverLoginItemsPlugin::createOperation() const
{
    // Each call returns a separate operation, owned by the caller through the shared pointer.
    return std::make_shared<OPXLeftoverLoginItemsOperation>();
}
