#include "QVLanguagesCleanerPlugin.h"

#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVLanguagesCleanerPlugin::QVLanguagesCleanerPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVLanguagesCleanerPlugin::identifier() const
{
    return kOPXLanguagesCleanerIdentifier;
}

QString QVLanguagesCleanerPlugin::name() const
{
    return tw::localizedString(QStringLiteral("11xx00xx11-name"));
}

QString QVLanguagesCleanerPlugin::iconName() const
{
    return QStringLiteral("Language-cleaner_128");
}

QString QVLanguagesCleanerPlugin::info() const
{
    return tw::localizedString(QStringLiteral("LanguageCleanup.Tooltip"));
}

QString QVLanguagesCleanerPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Remove unneeded interface languages"));
}

bool QVLanguagesCleanerPlugin::doesBackup() const
{
    QVPellamyPreferencesController *preferences = preferencesController();
    return preferences && preferences->needToCreateBackupsForLanguagesCutterPlugin();
}

void QVLanguagesCleanerPlugin::setDoesBackup(bool doesBackup)
{
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->setNeedToCreateBackupsForLanguagesCutterPlugin(doesBackup);
}
