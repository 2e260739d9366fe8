#include "QVBinariesCutterPlugin.h"

#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVBinariesCutterPlugin::QVBinariesCutterPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVBinariesCutterPlugin::identifier() const
{
    return kOPXBinariesCleanerIdentifier;
}

QString QVBinariesCutterPlugin::name() const
{
    return tw::localizedString(QStringLiteral("44xx00xx44-name"));
}

QString QVBinariesCutterPlugin::iconName() const
{
    return QStringLiteral("Binaries-cutter_128");
}

QString QVBinariesCutterPlugin::info() const
{
    return tw::localizedString(QStringLiteral("BinariesCleanup.Tooltip"));
}

QString QVBinariesCutterPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove unneeded parts of applications"));
}

bool QVBinariesCutterPlugin::doesBackup() const
{
    QVPellamyPreferencesController *preferences = preferencesController();
    return preferences && preferences->needToCreateBackupsForBinariesCutterPlugin();
}

void QVBinariesCutterPlugin::setDoesBackup(bool doesBackup)
{
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->setNeedToCreateBackupsForBinariesCutterPlugin(doesBackup);
}
