#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"

#include "core/OPXConstants.h"

QVZuriZodarezerazPlugin::QVZuriZodarezerazPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

QString QVZuriZodarezerazPlugin::identifier() const
{
    return kOPXUninstallerPluginIdentifier;
}

QString QVZuriZodarezerazPlugin::name() const
{
    return localized(QStringLiteral("1111xx00xx1111-name"));
}

QString QVZuriZodarezerazPlugin::iconName() const
{
    return QStringLiteral("Uninstaller_24x24");
}

QString QVZuriZodarezerazPlugin::screenName() const
{
    return QStringLiteral("Uninstaller%1").arg(QStringLiteral("Applications"));
}
