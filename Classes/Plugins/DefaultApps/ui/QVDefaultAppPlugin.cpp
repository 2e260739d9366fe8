#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"

#include "core/OPXConstants.h"

QVDefaultAppPlugin::QVDefaultAppPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVDefaultAppPlugin::identifier() const
{
    return kOPXDefaultAppsPluginIdentifier;
}

QString QVDefaultAppPlugin::name() const
{
    return localized(QStringLiteral("33xx00xx33-name"));
}

QString QVDefaultAppPlugin::iconName() const
{
    return QStringLiteral("DefaultApplications_cleaner_plugin24x24");
}

QString QVDefaultAppPlugin::screenName() const
{
    return QStringLiteral("DefaultApplicationMain");
}
