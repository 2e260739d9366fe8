#include "Classes/Plugins/AntiTheft/ui/QVAntiTheftPlugin.h"

#include "core/OPXConstants.h"

QVAntiTheftPlugin::QVAntiTheftPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVAntiTheftPlugin::identifier() const
{
    return kOPXAntiTheftPluginIdentifier;
}
