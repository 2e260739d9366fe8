/*
 * Hosts the maintenance screens as one tool and mirrors the state of a run in the tool's busy
 * mark. The constructor subscribes to the scanning-state notification, so the mark works before
 * any screen exists. loadView() builds the root screen and then the navigation controller around
 * it, and the destructor undoes both.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"

#include "Classes/Plugins/Maintenance/OPXMaintenanceNotifications.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceWelcomeViewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/OPXConstants.h"
#include "core/ui/Boxed/OPXNavigationController.h"

#include <QVBoxLayout>

OPXMaintenancePlugin::OPXMaintenancePlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
    // The closure captures this, so the subscription must end before the object does; the
    // destructor sees to that.
    tw::NotificationCenter::defaultCenter().addObserver(
        this, kOPXMaintenancePluginScaningStateNotification, nullptr,
        [this](const tw::Notification &notification) {
            setScanning(notification.userInfo.value(kOPXMaintenanceScanningStateKey).toBool());
        },
        true);
}

void OPXMaintenancePlugin::loadView()
{
    m_welcomeViewController = new OPXMaintenanceWelcomeViewController(this);
    m_navigationController = new OPXNavigationController(m_welcomeViewController, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_welcomeViewController);
}

OPXMaintenancePlugin::~OPXMaintenancePlugin()
{
    // Unsubscribing comes first: deleting the stack can destroy a run screen in mid-run, which
    // posts a last scanning-state notification that must not reach this half-destroyed object.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    // Pushed screens go with the stack, before the welcome screen they lie over.
    delete m_navigationController;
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
