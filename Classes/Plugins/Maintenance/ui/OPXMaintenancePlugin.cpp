#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"

#include "core/OPXConstants.h"

OPXMaintenancePlugin::OPXMaintenancePlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString OPXMaintenancePlugin::identifier() const
{
    return kOPXMaintenancePluginIdentifier;
}

QString OPXMaintenancePlugin::name() const
{
    return localized(QStringLiteral("Maintenance"));
}

QString OPXMaintenancePlugin::iconName() const
{
    return QStringLiteral("MaintenanceIcon");
}

QString OPXMaintenancePlugin::screenName() const
{
    return QStringLiteral("MaintenanceMain");
}
