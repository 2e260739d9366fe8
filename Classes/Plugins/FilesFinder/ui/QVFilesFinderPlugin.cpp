#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"

#include "core/OPXConstants.h"

QVFilesFinderPlugin::QVFilesFinderPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVFilesFinderPlugin::identifier() const
{
    return kOPXFilesFinderPluginIdentifier;
}

QString QVFilesFinderPlugin::name() const
{
    return localized(QStringLiteral("1010xx00xx1010-name"));
}

QString QVFilesFinderPlugin::iconName() const
{
    return QStringLiteral("FilesFinder_cleaner_icon24x24");
}

QString QVFilesFinderPlugin::screenName() const
{
    return QStringLiteral("FilesFinderMain");
}
