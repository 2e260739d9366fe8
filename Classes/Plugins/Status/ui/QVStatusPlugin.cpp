#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"

#include "core/OPXConstants.h"

QVStatusPlugin::QVStatusPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVStatusPlugin::identifier() const
{
    return kOPXStatusPluginIdentifier;
}

QString QVStatusPlugin::name() const
{
    return localized(QStringLiteral("1414xx00xx1414-name"));
}

QString QVStatusPlugin::iconName() const
{
    return QStringLiteral("Status_24x24");
}

QString QVStatusPlugin::screenName() const
{
    return QStringLiteral("Dashboard");
}
