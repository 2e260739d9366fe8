#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"

#include "core/OPXConstants.h"

OPXShredderPluginViewController::OPXShredderPluginViewController(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString OPXShredderPluginViewController::identifier() const
{
    return kOPXShredderPluginIdentifier;
}

QString OPXShredderPluginViewController::name() const
{
    return localized(QStringLiteral("Shredder"));
}

QString OPXShredderPluginViewController::iconName() const
{
    return QStringLiteral("ShredderPluginIcon");
}

QString OPXShredderPluginViewController::screenName() const
{
    return QStringLiteral("ShredderMain");
}
