#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"

#include "core/OPXConstants.h"

QVDiskUsagePlugin::QVDiskUsagePlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVDiskUsagePlugin::identifier() const
{
    return kOPXDiskUsagePluginIdentifier;
}

QString QVDiskUsagePlugin::name() const
{
    return localized(QStringLiteral("99xx00xx99-name"));
}

QString QVDiskUsagePlugin::iconName() const
{
    return QStringLiteral("DiskUsage_cleaner_icon24x24");
}

QString QVDiskUsagePlugin::screenName() const
{
    return QStringLiteral("DiskUsageMain");
}
