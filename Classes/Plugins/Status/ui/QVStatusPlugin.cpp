#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"

#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupStatusViewController.h"
#include "core/OPXConstants.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QLabel>
#include <QVBoxLayout>

QVStatusPlugin::QVStatusPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_quickCleanupStatus(new OPXQuickCleanupStatusViewController(this))
{
    auto *title = new QLabel(name(), this);
    QFont font = title->font();
    font.setPixelSize(24);
    title->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_quickCleanupStatus);
    layout->addStretch(1);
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

void QVStatusPlugin::initialize()
{
    OPXPluginViewController::initialize();
    if (QVPluginManager *manager = pluginManager()) {
        m_quickCleanupStatus->setQuickCleanup(qobject_cast<OPXQuickCleanupPluginViewController *>(
            manager->pluginWithIdentifier(kOPXQuickCleanupPluginIdentifier)));
    }
}

void QVStatusPlugin::pluginsViewDidAppear()
{
    OPXPluginViewController::pluginsViewDidAppear();
    m_quickCleanupStatus->updateUI();
}
