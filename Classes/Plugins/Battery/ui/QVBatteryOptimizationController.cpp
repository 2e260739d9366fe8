#include "Classes/Plugins/Battery/ui/QVBatteryOptimizationController.h"

#include "core/OPXConstants.h"

QVBatteryOptimizationController::QVBatteryOptimizationController(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVBatteryOptimizationController::identifier() const
{
    return kOPXBatteryPluginIdentifier;
}

QString QVBatteryOptimizationController::name() const
{
    return localized(QStringLiteral("1212xx000xx1212-name"));
}

QString QVBatteryOptimizationController::iconName() const
{
    return QStringLiteral("Battery_cleaner_icon24x24");
}

QString QVBatteryOptimizationController::screenName() const
{
    return QStringLiteral("BatteryOptimizationMain");
}
