#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerViewController.h"

#include "core/OPXConstants.h"

OPXFreeSpaceCleanerViewController::OPXFreeSpaceCleanerViewController(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString OPXFreeSpaceCleanerViewController::identifier() const
{
    return kOPXFreeSpaceCleanerPluginIdentifier;
}

QString OPXFreeSpaceCleanerViewController::name() const
{
    return localized(QStringLiteral("Free Space Cleaner"));
}

QString OPXFreeSpaceCleanerViewController::iconName() const
{
    return QStringLiteral("free-space-cleaner-icon");
}

QString OPXFreeSpaceCleanerViewController::screenName() const
{
    return QStringLiteral("FreeSpaceCleanerMain");
}
