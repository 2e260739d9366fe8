/*
 * Carries each switch from the stored setting to its effect outside the process. The menu switch
 * goes through the storage, then the defaults, then a short-lived OPXLoginItemController; the
 * tracking switch goes through the storage, the analytics client, the defaults and last a
 * notification. The start-up path reuses the menu switch, guarded by the disk-image check. That
 * check finds the mount behind the bundle path and judges it by device name and file system type.
 */
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Hardware/Volumes.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/OPXConstants.h"
#include "core/OPXLoginItemController.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"

OPXGeneralPreferencesPaneModel::OPXGeneralPreferencesPaneModel(OPXGeneralPreferencesStorage &storage,
                                                               tw::UserDefaults &defaults,
                                                               tw::LoginItemService *service, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_defaults(defaults)
    , m_service(service)
    , m_post([](const QString &name) { tw::DistributedNotificationCenter::defaultCenter().postNotification(name); })
    , m_isUnmountable(&OPXGeneralPreferencesPaneModel::mainBundleFileSystemIsUnmountable)
{
}

void OPXGeneralPreferencesPaneModel::setNotificationPoster(std::function<void(const QString &)> poster)
{
    m_post = std::move(poster);
}

void OPXGeneralPreferencesPaneModel::setUnmountableCheck(std::function<bool()> check)
{
    // The check is called without a test for empty, unlike the poster, so it must hold a callable.
    m_isUnmountable = std::move(check);
}

void OPXGeneralPreferencesPaneModel::registerMenuApplicationAtStart()
{
    // The mount is checked first, so on a disk image the setting is not even read and stays as it
    // was.
    if (!m_isUnmountable() && m_storage.isMenuApplicationEnabled())
        menuAppSetEnabled(true);
}

bool OPXGeneralPreferencesPaneModel::menuAppSetEnabled(bool enabled)
{
    // Stored before the service is asked, so the user's choice remains even when the answer below
    // is false.
    m_storage.setMenuApplicationEnabled(enabled);
    // Written out before the controller can start the helper, which is another process and cannot
    // see values held only in this one.
    if (enabled)
        m_defaults.synchronize();
    OPXLoginItemController controller(kOPXLoginHelperBundleIdentifier, m_service);
    return controller.setEnabled(enabled);
}

void OPXGeneralPreferencesPaneModel::toggleTracking(bool allowTracking)
{
    m_storage.setAllowTracking(allowTracking);
    OPXAnalyticsClient::shared().setOptOut(!allowTracking);
    // Must come before the notification, so that a program reading the setting on receipt finds
    // the new value.
    m_defaults.synchronize();
    if (m_post)
        m_post(kOPXPreferencesNotification);
}

// Any one of three signs is enough: "/dev/loop0" whatever its file system, an image file system
// whatever its device, or a FUSE mount whose source names an AppImage. The last needs both halves,
// so an ordinary "fuse.sshfs" mount does not count.
bool OPXGeneralPreferencesPaneModel::isDiskImageMount(const tw::MountEntry &mount)
{
    static const QStringList imageFileSystems{QStringLiteral("squashfs"), QStringLiteral("iso9660"),
                                              QStringLiteral("udf"), QStringLiteral("cramfs"),
                                              QStringLiteral("erofs")};
    if (mount.source.startsWith(QStringLiteral("/dev/loop")))
        return true;
    if (imageFileSystems.contains(mount.fileSystemType))
        return true;
    // Self-mounting application images show up as FUSE mounts named after the image.
    return mount.fileSystemType.startsWith(QStringLiteral("fuse"))
        && mount.source.contains(QStringLiteral("AppImage"), Qt::CaseInsensitive);
}

bool OPXGeneralPreferencesPaneModel::fileSystemIsUnmountable(const QString &path)
{
    const auto mount = tw::mountForPath(path);
    // An unknown mount answers false, so registration at start then goes ahead.
    return mount && isDiskImageMount(*mount);
}

bool OPXGeneralPreferencesPaneModel::mainBundleFileSystemIsUnmountable()
{
    return fileSystemIsUnmountable(tw::Bundle::mainBundle().bundlePath());
}
