#include "Classes/Plugins/LoginItems/ui/QVLoginItemPlugin.h"

#include "core/OPXConstants.h"

QVLoginItemPlugin::QVLoginItemPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVLoginItemPlugin::identifier() const
{
    return kOPXLoginItemsPluginIdentifier;
}

QString QVLoginItemPlugin::name() const
{
    return localized(QStringLiteral("22xx00xx22-name"));
}

QString QVLoginItemPlugin::iconName() const
{
    return QStringLiteral("Login_cleaner_plugin24x24");
}

QString QVLoginItemPlugin::screenName() const
{
    return QStringLiteral("StartUpItemsMain");
}
