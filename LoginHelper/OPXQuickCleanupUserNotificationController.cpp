/*
 * Turns events from the main application into a series of scheduled reminders. A distributed
 * notification sets m_itemCount, and the application's termination uses it up:
 * mainApplicationDidTerminate() builds the series, hands it to the center and sets the count to 0.
 * The uninstall notification clears the schedule and m_center, after which later terminations
 * schedule nothing. Clicks come back by way of the process's own notification center and start the
 * main application.
 */
#include "LoginHelper/OPXQuickCleanupUserNotificationController.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXMainAppLauncher.h"
#include "LoginHelper/OPXQuickCleanupReminders.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"

OPXQuickCleanupUserNotificationController::OPXQuickCleanupUserNotificationController(OPXUserNotificationCenter *center,
                                                                                     QObject *parent)
    : QObject(parent), m_center(center)
{
    tw::NotificationCenter::defaultCenter().addObserver(
        this, kOPXUserNotificationActionLaunchQV, nullptr, [](const tw::Notification &n) {
            // The presence of the key decides, its value is not read; without it the application
            // starts with no arguments.
            if (n.userInfo.value(kOPXQuickCleanupStartScanLaunchOption).isValid())
                OPXMainAppLauncher::sharedInstance().launchWithArguments(
                    QStringList{QStringLiteral("-plugin"), kOPXQuickCleanupPluginIdentifier});
            else
                OPXMainAppLauncher::sharedInstance().launch();
        });
    connect(&tw::WorkspaceNotifications::shared(), &tw::WorkspaceNotifications::didTerminateApplication, this,
            [this](const QVariantMap &userInfo) {
                // The signal is not limited to one application, so the bundle identifier picks out
                // the main one.
                if (userInfo.value(tw::kApplicationBundleIdentifierKey).toString() ==
                    kOPXMainApplicationBundleIdentifier)
                    mainApplicationDidTerminate();
            });
    auto &distributed = tw::DistributedNotificationCenter::defaultCenter();
    distributed.addObserver(this, kOPXQuickCleanupNotification,
                            [this](const QString &, const QVariantMap &userInfo) {
                                // Each post replaces the count and does not add to it: after posts
                                // of 5 and 2 it is 2.
                                m_itemCount = itemCountFromUserInfo(userInfo);
                            });
    distributed.addObserver(this, kOPXWillUninstallNotification,
                            [this](const QString &, const QVariantMap &) { willUninstall(); });
}

OPXQuickCleanupUserNotificationController::~OPXQuickCleanupUserNotificationController()
{
    // The distributed handlers capture this, so they must be gone before the object is. The
    // workspace connection needs no such step, as Qt ends it with its context object.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    tw::DistributedNotificationCenter::defaultCenter().removeObserver(this);
}

void OPXQuickCleanupUserNotificationController::willUninstall()
{
    if (m_center)
        m_center->removeScheduledNotifications();
    // schedule() in mainApplicationDidTerminate() tests this pointer, so clearing it is what ends
    // the scheduling.
    m_center = nullptr;
}

quint64 OPXQuickCleanupUserNotificationController::itemCountFromUserInfo(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(kOPXEnabledItemCountKey);
    // Signed types are read apart from unsigned ones so that -1 gives 0 and not a huge count. A
    // bool or a numeric string ends in the default case and gives 0 too.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong() > 0 ? quint64(value.toLongLong()) : 0;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
        return value.toDouble() > 0 ? quint64(value.toDouble()) : 0;
    default:
        return 0;
    }
}

void OPXQuickCleanupUserNotificationController::mainApplicationDidTerminate()
{
    // Read once, so every date of the series is counted from the same moment.
    const QDateTime base = tw::Clock::now();
    const QVariantMap launchOptions{{kOPXQuickCleanupStartScanLaunchOption, 1}};
    auto schedule = [this](OPXUserNotification n) {
        if (m_center)
            m_center->scheduleNotification(n);
    };
    qint64 offset = 0;
    if (m_itemCount != 0) {
        offset = 3600;
        for (int k = 0; k <= 6; ++k) {
            OPXUserNotification n = OPXQuickCleanupReminders::issueReminderWithCount(m_itemCount);
            // k = 0 gives 3600 s (1 h), k = 1 gives 90000 s (25 h) and k = 6 gives 522000 s (145
            // h).
            n.deliveryDate = base.addSecs(3600 + 86400LL * k);
            // The action name and launch options are set on the issue reminders only; the
            // maintenance reminder below carries just the analytics entries.
            n.userInfo = {{kOPXAnalyticsCategoryKey, kOPXNotificationsAnalyticsCategory},
                          {kOPXAnalyticsLabelKey, k == 0 ? QStringLiteral("Quick cleanup 1h")
                                                         : QStringLiteral("Quick cleanup 1d")},
                          {kOPXUserNotificationActionUserInfoKey, launchOptions},
                          {kOPXUserNotificationActionNameKey, kOPXUserNotificationActionLaunchQV}};
            schedule(n);
            offset = 3600 + 86400LL * k;
        }
        // offset holds the last issue reminder's 522000 s here; a week more makes 1126800 s, so
        // the maintenance reminder follows the series by seven days.
        offset += 604800;
    } else {
        offset = 604800;
    }
    // Must come after the loop, whose titles use the count. A termination with no new post in
    // between then schedules the maintenance reminder alone.
    m_itemCount = 0;
    OPXUserNotification maintenance = OPXQuickCleanupReminders::maintenanceReminder();
    maintenance.repeatDays = 7;
    maintenance.deliveryDate = base.addSecs(offset);
    maintenance.userInfo = {{kOPXAnalyticsCategoryKey, kOPXNotificationsAnalyticsCategory},
                            {kOPXAnalyticsLabelKey, QStringLiteral("Quick cleanup 7d")}};
    schedule(maintenance);
}
