#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"

#include "core/OPXConstants.h"

OPXQuickCleanupPluginViewController::OPXQuickCleanupPluginViewController(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString OPXQuickCleanupPluginViewController::identifier() const
{
    return kOPXQuickCleanupPluginIdentifier;
}

QString OPXQuickCleanupPluginViewController::name() const
{
    return localized(QStringLiteral("63re80xj53-name"));
}

QString OPXQuickCleanupPluginViewController::iconName() const
{
    return QStringLiteral("QuickCleanupPluginIcon");
}

QString OPXQuickCleanupPluginViewController::screenName() const
{
    return QStringLiteral("QuickCleanupMain");
}
