#include "Classes/Plugins/Duplicates/ui/QVDuplicatesFinderPlugin.h"

#include "core/OPXConstants.h"

QVDuplicatesFinderPlugin::QVDuplicatesFinderPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVDuplicatesFinderPlugin::identifier() const
{
    return kOPXDuplicatesPluginIdentifier;
}

QString QVDuplicatesFinderPlugin::name() const
{
    return localized(QStringLiteral("Duplicates Finder"));
}

QString QVDuplicatesFinderPlugin::iconName() const
{
    return QStringLiteral("Duplicates_clener_icon24x24");
}

QString QVDuplicatesFinderPlugin::screenName() const
{
    return QStringLiteral("DuplicatesFinderMain");
}
