#pragma once
// The status-menu helper's own names: its settings keys and their entries,
// the drop-down's local notifications, the user-info keys of its user
// notifications and its analytics tracker. QtCore only.

#include <QString>

// One settings dictionary per monitor in the helper's user defaults.
inline const QString kOPXDiskMonitorKey = QStringLiteral("DiskMonitor");
inline const QString kOPXTrashMonitorKey = QStringLiteral("TrashMonitor");
inline const QString kOPXDownloadsMonitorKey = QStringLiteral("DownloadsMonitor");
inline const QString kOPXProcessorMonitorKey = QStringLiteral("ProcessorMonitor");
inline const QString kOPXMemoryMonitorKey = QStringLiteral("MemoryMonitor");

// Entries of a monitor's dictionary.
inline const QString kOPXMonitorEnabledKey = QStringLiteral("Enabled");
inline const QString kOPXMonitorNotifiesKey = QStringLiteral("Notifies");
inline const QString kOPXMonitorThresholdKey = QStringLiteral("Threshold");
inline const QString kOPXMonitorLastNotificationDateKey = QStringLiteral("LastNotificationDate");

// Local notifications of the status item controller (no user info).
inline const QString kOPXStatusItemControllerWillOpenMenuNotification =
    QStringLiteral("OPXStatusItemControllerWillOpenMenuNotification");
inline const QString kOPXStatusItemControllerDidCloseMenuNotification =
    QStringLiteral("OPXStatusItemControllerDidCloseMenuNotification");

// User-info keys of the helper's user notifications. The analytics category
// and label travel under the analytics client's own field keys.
inline const QString kOPXUserNotificationActionNameKey = QStringLiteral("UserNotificationActionName");
inline const QString kOPXUserNotificationActionUserInfoKey = QStringLiteral("UserNotificationActionUserInfo");
inline const QString kOPXUserNotificationKey = QStringLiteral("UserNotification");
inline const QString kOPXUserNotificationActionLaunchQV = QStringLiteral("UserNotificationActionLaunchQV");
inline const QString kOPXQuickCleanupStartScanLaunchOption = QStringLiteral("QuickCleanupStartScanLaunchOption");
inline const QString kOPXNotificationsAnalyticsCategory = QStringLiteral("Notifications");

// The helper's analytics tracker (property identifier).
inline const QString kOPXHelperAnalyticsTrackerIdentifier = QStringLiteral("TW-30128847-05");

// Defaults key of the helper's update-check interval, in seconds.
inline const QString kOPXDefaultUpdaterCheckIntervalKey = QStringLiteral("DefaultUpdaterCheckInterval");
