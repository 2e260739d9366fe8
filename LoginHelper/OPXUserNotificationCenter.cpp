/*
 * Decides whether a notification reaches the desktop and what a click on it does. Immediate
 * notifications and those the scheduler reports as due both go through m_transport, whose
 * callbacks come back here for logging, tracking and the click's action. Whether the main
 * application runs is asked afresh at each decision, while m_menuOpened is kept up to date by
 * observers set in the constructor.
 */
#include "LoginHelper/OPXUserNotificationCenter.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXMainAppLauncher.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"

#include <spdlog/spdlog.h>

namespace {
// Not owned; whoever installs a center keeps it alive, and its destructor clears this pointer.
OPXUserNotificationCenter *g_installed = nullptr;
}

OPXUserNotificationCenter &OPXUserNotificationCenter::sharedCenter()
{
    // Tested before the static below, so the default center and its scheduler are not created
    // while a replacement is installed.
    if (g_installed)
        return *g_installed;
    static auto *center = [] {
        auto *c = new OPXUserNotificationCenter(std::make_unique<OPXDesktopNotificationTransport>(),
                                                std::make_unique<OPXNotificationScheduler>());
        // Started after the constructor has set the due handler, so a reminder that is already due
        // finds it in place. The center is never deleted.
        c->scheduler().start();
        return c;
    }();
    return *center;
}

void OPXUserNotificationCenter::setSharedCenter(OPXUserNotificationCenter *center)
{
    g_installed = center;
}

OPXUserNotificationCenter::OPXUserNotificationCenter(std::unique_ptr<OPXNotificationTransport> transport,
                                                     std::unique_ptr<OPXNotificationScheduler> scheduler,
                                                     QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_scheduler(std::move(scheduler))
{
    // The callbacks capture this, as does the due handler; the center owns both the transport and
    // the scheduler through its unique_ptr members.
    m_transport->setDeliveredCallback([this](const OPXUserNotification &n) { didDeliverNotification(n); });
    m_transport->setActivatedCallback([this](const OPXUserNotification &n) { didActivateNotification(n); });
    // A reminder that comes due while the main application runs is dropped,
    // as one scheduled then would not have been.
    m_scheduler->setDueHandler([this](const OPXUserNotification &n) {
        // Asked again when the reminder comes due, since the application may have started after
        // scheduling.
        if (mainApplicationRuns()) {
            spdlog::info("Dropped due notification while the main application runs: {}", n.description().toStdString());
            return;
        }
        m_transport->deliver(n);
    });

    connect(&tw::WorkspaceNotifications::shared(), &tw::WorkspaceNotifications::willLaunchApplication, this,
            [this](const QVariantMap &userInfo) {
                // The signal reports launches of other applications too; those leave the schedule
                // alone.
                if (userInfo.value(tw::kApplicationBundleIdentifierKey).toString() ==
                    kOPXMainApplicationBundleIdentifier)
                    removeScheduledNotifications();
            });
    auto &local = tw::NotificationCenter::defaultCenter();
    local.addObserver(this, kOPXStatusItemControllerWillOpenMenuNotification, nullptr,
                      [this](const tw::Notification &) { m_menuOpened = true; });
    local.addObserver(this, kOPXStatusItemControllerDidCloseMenuNotification, nullptr,
                      [this](const tw::Notification &) { m_menuOpened = false; });
}

OPXUserNotificationCenter::~OPXUserNotificationCenter()
{
    // The observers registered in the constructor capture this and must not outlive it.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    // Another center may have been installed meanwhile, and that one has to stay.
    if (g_installed == this)
        g_installed = nullptr;
}

bool OPXUserNotificationCenter::mainApplicationRuns()
{
    return !tw::RunningApplications::shared()
                ->runningApplicationsWithBundleIdentifier(kOPXMainApplicationBundleIdentifier)
                .isEmpty();
}

void OPXUserNotificationCenter::deliverNotification(const OPXUserNotification &notification)
{
    // A dropped notification is not queued, so it does not appear once the menu closes or the
    // application quits.
    if (m_menuOpened || mainApplicationRuns())
        return;
    // Nothing is tracked here; "displayed" is counted when the transport calls back through
    // didDeliverNotification().
    m_transport->deliver(notification);
}

void OPXUserNotificationCenter::scheduleNotification(const OPXUserNotification &notification)
{
    if (mainApplicationRuns())
        return;
    spdlog::info("Scheduled notification: {}", notification.description().toStdString());
    m_scheduler->schedule(notification);
}

void OPXUserNotificationCenter::removeScheduledNotification(const OPXUserNotification &notification)
{
    spdlog::info("Removed scheduled notification: {}", notification.description().toStdString());
    // Matching is by identifier alone, so the notification passed in needs the one the scheduler
    // gave it.
    m_scheduler->remove(notification.identifier);
}

void OPXUserNotificationCenter::removeScheduledNotifications()
{
    // Goes through the single removal so that each one is logged.
    for (const OPXUserNotification &n : m_scheduler->scheduledNotifications())
        removeScheduledNotification(n);
}

QList<OPXUserNotification> OPXUserNotificationCenter::scheduledNotifications() const
{
    return m_scheduler->scheduledNotifications();
}

void OPXUserNotificationCenter::trackNotification(const OPXUserNotification &notification, const QString &action)
{
    // The category is what opts a notification into tracking; without it neither display nor click
    // is counted.
    const QVariant category = notification.userInfo.value(kOPXAnalyticsCategoryKey);
    if (!category.isValid())
        return;
    const QVariant label = notification.userInfo.value(kOPXAnalyticsLabelKey);
    QVariantMap hit{{kOPXAnalyticsHitTypeKey, QStringLiteral("event")},
                    {kOPXAnalyticsCategoryKey, category.toString()},
                    {kOPXAnalyticsActionKey, action}};
    // The label is optional, and the hit leaves the key out rather than carry an empty one.
    if (label.isValid())
        hit.insert(kOPXAnalyticsLabelKey, label.toString());
    sendTrackerHit(hit);
}

void OPXUserNotificationCenter::didDeliverNotification(const OPXUserNotification &notification)
{
    spdlog::info("Delivered notification: {}", notification.description().toStdString());
    trackNotification(notification, QStringLiteral("displayed"));
}

void OPXUserNotificationCenter::didActivateNotification(const OPXUserNotification &notification)
{
    // Tracked before the action is looked up, so a click counts whether it launches the
    // application or posts a notification.
    trackNotification(notification, QStringLiteral("actioned"));
    const QString actionName = notification.userInfo.value(kOPXUserNotificationActionNameKey).toString();
    if (actionName.isEmpty()) {
        OPXMainAppLauncher::sharedInstance().launch();
        return;
    }
    QVariantMap userInfo{{kOPXUserNotificationKey, notification.toMap()}};
    const QVariantMap extra = notification.userInfo.value(kOPXUserNotificationActionUserInfoKey).toMap();
    // insert() replaces existing entries, so an extra entry under kOPXUserNotificationKey would
    // take the place of the notification's own map.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        userInfo.insert(it.key(), it.value());
    tw::NotificationCenter::defaultCenter().postNotification(actionName, nullptr, userInfo);
}
