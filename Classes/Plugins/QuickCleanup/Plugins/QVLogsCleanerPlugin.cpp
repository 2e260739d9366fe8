/*
 * Describes the logs cleaner to Quick Cleanup and hands it a list operation over two fixed
 * folders. The backup switch is read from and written to the preferences controller at each call,
 * with nothing cached here. Removal is left to the base class, as createRemovingOperation() is not
 * overridden.
 */
#include "QVLogsCleanerPlugin.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupListOperation.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVLogsCleanerPlugin::QVLogsCleanerPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVLogsCleanerPlugin::identifier() const
{
    return kOPXLogsCleanerIdentifier;
}

QString QVLogsCleanerPlugin::name() const
{
    return tw::localizedString(QStringLiteral("66xx00xx66-name"));
}

QString QVLogsCleanerPlugin::iconName() const
{
    return QStringLiteral("Logs-cleaner_128");
}

QString QVLogsCleanerPlugin::info() const
{
    return tw::localizedString(QStringLiteral("LogsCleanup.Tooltip"));
}

QString QVLogsCleanerPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove system and user log files"));
}

// False when there is no preferences controller; setDoesBackup() does nothing in that case, so a
// value set then is lost.
bool QVLogsCleanerPlugin::doesBackup() const
{
    QVPellamyPreferencesController *preferences = preferencesController();
    return preferences && preferences->needToCreateBackupsForLogsCleanerPlugin();
}

void QVLogsCleanerPlugin::setDoesBackup(bool doesBackup)
{
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->setNeedToCreateBackupsForLogsCleanerPlugin(doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> QVLogsCleanerPlugin::createOperation() const
{
    // The user's folder comes first, then the local one. Both paths go through tw helpers, so no
    // home or root prefix is assumed here.
    return std::make_shared<OPXQuickCleanupListOperation>(
        QList<QUrl>{QUrl::fromLocalFile(tw::userLibraryPath(QStringLiteral("Logs"))),
                    QUrl::fromLocalFile(tw::rootPath(QStringLiteral("/Library/Logs")))});
}
