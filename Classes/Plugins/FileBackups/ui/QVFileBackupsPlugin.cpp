#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"

QVFileBackupsPlugin::QVFileBackupsPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVFileBackupsPlugin::identifier() const
{
    return kIdentifier;
}

QString QVFileBackupsPlugin::name() const
{
    return localized(QStringLiteral("1616xx00xx1616-name"));
}

QString QVFileBackupsPlugin::iconName() const
{
    return QStringLiteral("Undo_24x24");
}

QString QVFileBackupsPlugin::screenName() const
{
    return QStringLiteral("UndoMain");
}
