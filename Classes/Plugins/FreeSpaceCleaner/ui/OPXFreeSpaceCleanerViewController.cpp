/*
 * Shows the volume list in the tool's box and keeps the scanning flag in step with a count of
 * running wipes. Start and finish notifications, subscribed to in the constructor, move the count
 * up and down. Loading the view makes a new list controller with this object as its delegate.
 */
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerViewController.h"

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleaner.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerVolumeListController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/OPXConstants.h"

OPXFreeSpaceCleanerViewController::OPXFreeSpaceCleanerViewController(QWidget *parent)
    : OPXPluginBoxViewController(parent)
{
    auto &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(this, OPXFreeSpaceCleanerDidStartNotification, nullptr, [this](const tw::Notification &) { cleanerDidStart(); });
    center.addObserver(this, OPXFreeSpaceCleanerDidFinishNotification, nullptr, [this](const tw::Notification &) { cleanerDidFinish(); });
}

void OPXFreeSpaceCleanerViewController::loadView()
{
    list();
}

OPXFreeSpaceCleanerViewController::~OPXFreeSpaceCleanerViewController()
{
    // The callbacks capture this object, so they have to be gone before it is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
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

OPXFreeSpaceCleanerVolumeListController *OPXFreeSpaceCleanerViewController::listController() const
{
    // Null also when the box shows a controller of another type.
    return qobject_cast<OPXFreeSpaceCleanerVolumeListController *>(contentViewController());
}

void OPXFreeSpaceCleanerViewController::list()
{
    auto *controller = new OPXFreeSpaceCleanerVolumeListController;
    controller->setDelegate(this);
    showViewController(controller);
}

void OPXFreeSpaceCleanerViewController::viewController(OPXBoxedViewController *, qint64)
{
}

void OPXFreeSpaceCleanerViewController::cleanerDidStart()
{
    ++m_runningCleanerCount;
    // With a second wipe the count goes from 1 to 2 and the flag is already set.
    if (!isScanning())
        setScanning(true);
}

void OPXFreeSpaceCleanerViewController::cleanerDidFinish()
{
    // The count is unsigned: a finish without a counted start would wrap it to a huge number and
    // the flag would stay on.
    if (m_runningCleanerCount > 0)
        --m_runningCleanerCount;
    if (m_runningCleanerCount == 0)
        setScanning(false);
}
