#include "QVJunkFileCleanerPlugin.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupListOperation.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Extensions/OPXTrashPaths.h"
#include "core/OPXConstants.h"

QVJunkFileCleanerPlugin::QVJunkFileCleanerPlugin(QObject *parent) : OPXQuickCleanupPlugin(parent) {}

QString QVJunkFileCleanerPlugin::identifier() const
{
    return kOPXJunkFilesCleanerIdentifier;
}

QString QVJunkFileCleanerPlugin::name() const
{
    return tw::localizedString(QStringLiteral("1515xx00xx1515-name"));
}

QString QVJunkFileCleanerPlugin::iconName() const
{
    return QStringLiteral("Trash128\u0445128");
}

QString QVJunkFileCleanerPlugin::info() const
{
    return tw::localizedString(QStringLiteral("JunkFileCleaner.Tooltip"));
}

QString QVJunkFileCleanerPlugin::description() const
{
    return tw::localizedString(QStringLiteral("Securely empty your trash and temporary files folders"));
}

bool QVJunkFileCleanerPlugin::doesBackup() const
{
    return false;
}

void QVJunkFileCleanerPlugin::setDoesBackup(bool doesBackup)
{
    OPXQuickCleanupPlugin::setDoesBackup(doesBackup);
}

std::shared_ptr<OPXQuickCleanupOperation> QVJunkFileCleanerPlugin::createOperation() const
{
    QList<QUrl> folders{QUrl::fromLocalFile(tw::homeDirectory() + QStringLiteral("/.Trash")),
                        QUrl::fromLocalFile(tw::temporaryDirectory())};
    if (const std::optional<QList<QUrl>> volumes = systemTrashPathes())
        folders.append(*volumes);
    return std::make_shared<OPXQuickCleanupListOperation>(folders);
}
