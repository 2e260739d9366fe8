/*
 * Ties a scan to a removal of its own kind: both factory methods are overridden, since the items
 * this scan yields can each cover several paths. The remaining methods look up texts or read and
 * write one stored switch, with no copy kept in the object.
 */
#include "OPXLeftoverItemsPlugin.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverItemsOperation.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverRemovingOperation.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"

namespace {
// Must stay exactly as spelled, because existing settings are stored under this string.
const QString kBackupKey = QStringLiteral("needToCreateBackupsFoLeftoverItemsPlugin");
}

OPXLeftoverItemsPlugin::OPXLeftoverItemsPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString OPXLeftoverItemsPlugin::identifier() const
{
    return kOPXLeftoverItemsCleanerIdentifier;
}

QString OPXLeftoverItemsPlugin::name() const
{
    return tw::localizedString(QStringLiteral("LeftoverItemsPlugin"));
}

QString OPXLeftoverItemsPlugin::iconName() const
{
    return QStringLiteral("LeftoverItems");
}

QString OPXLeftoverItemsPlugin::info() const
{
    // Keys are matched as written, so the lower-case "items" here has to agree with the string
    // table.
    return tw::localizedString(QStringLiteral("Leftoveritems.Tooltip"));
}

QString OPXLeftoverItemsPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove leftover items belonging to removed applications"));
}

bool OPXLeftoverItemsPlugin::doesBackup() const
{
    return OPXQuickCleanupPreferences::defaults().boolForKey(kBackupKey);
}

void OPXLeftoverItemsPlugin::setDoesBackup(bool doesBackup)
{
    OPXQuickCleanupPreferences::defaults().setBool(kBackupKey, doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> OPXLeftoverItemsPlugin::createOperation() const
{
    return std::make_shared<OPXLeftoverItemsOperation>();
}

std::shared_ptr<OPXBaseRemovingOperation> OPXLeftoverItemsPlugin::createRemovingOperation() const
{
    // Replaces the base class's removal; a scan that produces leftover items needs this operation
    // to remove them.
    return std::make_shared<OPXLeftoverRemovingOperation>();
}
