#pragma once
// The constants every program of the product shares: tool and cleaner
// identifiers, distributed-notification names and their user-info keys,
// bundle identifiers, application names, and the product's name and code.
// The main application, the status-menu helper, the self-uninstaller and the
// root helper include this one header so the values stay identical
// everywhere. QtCore only; no widget header may be reached from here.
//
// Not here on purpose: the sidebar group identifiers (QVPluginManager owns
// them) and the File Backups tool identifier (its tool class owns it).

#include <QString>

// ---------------------------------------------------------------------------
// Tool identifiers (sidebar, settings, analytics, backups, "-plugin" argument)

inline const QString kOPXStatusPluginIdentifier = QStringLiteral("1414xx00xx1414");
inline const QString kOPXShredderPluginIdentifier = QStringLiteral("Shredder");
inline const QString kOPXFreeSpaceCleanerPluginIdentifier = QStringLiteral("FreeSpaceCleaner");
inline const QString kOPXQuickCleanupPluginIdentifier = QStringLiteral("63re80xj53");
inline const QString kOPXDuplicatesPluginIdentifier = QStringLiteral("77xx00xx77");
inline const QString kOPXFilesFinderPluginIdentifier = QStringLiteral("1010xx00xx1010");
inline const QString kOPXDiskUsagePluginIdentifier = QStringLiteral("DiskUsage");
inline const QString kOPXUninstallerPluginIdentifier = QStringLiteral("1111xx00xx1111");
inline const QString kOPXLoginItemsPluginIdentifier = QStringLiteral("22xx00xx22");
inline const QString kOPXDefaultAppsPluginIdentifier = QStringLiteral("33xx00xx33");
// Three zeros in the middle: the stored value is spelled so.
inline const QString kOPXBatteryPluginIdentifier = QStringLiteral("1212xx000xx1212");
inline const QString kOPXMaintenancePluginIdentifier = QStringLiteral("MaintenancePlugin");
inline const QString kOPXAntiTheftPluginIdentifier = QStringLiteral("1313xx00xx1313");

// ---------------------------------------------------------------------------
// Quick Cleanup cleaner identifiers (never tools of the registry)

inline const QString kOPXBrokenPreferencesCleanerIdentifier = QStringLiteral("BrokenPreferences");
inline const QString kOPXLeftoverItemsCleanerIdentifier = QStringLiteral("LeftoverItemsPlugin");
inline const QString kOPXLeftoverLoginItemsCleanerIdentifier = QStringLiteral("LeftoverLoginItemsPlugin");
inline const QString kOPXBinariesCleanerIdentifier = QStringLiteral("44xx00xx44");
inline const QString kOPXLanguagesCleanerIdentifier = QStringLiteral("11xx00xx11");
inline const QString kOPXCachesCleanerIdentifier = QStringLiteral("55xx00xx55");
inline const QString kOPXLogsCleanerIdentifier = QStringLiteral("66xx00xx66");
inline const QString kOPXJunkFilesCleanerIdentifier = QStringLiteral("1515xx00xx1515");
inline const QString kOPXiOSPhotoCacheCleanerIdentifier = QStringLiteral("iOSPhotoCacheItemsPlugin");

// ---------------------------------------------------------------------------
// Distributed notifications (no object, delivered at once) and user-info keys

// Posted by the self-uninstaller once per running main application, which quits.
inline const QString kOPXTerminateNotification = QStringLiteral("com.orlanex.terminate");
// Posted by the self-uninstaller; the status-menu helper drops its scheduled notices.
inline const QString kOPXWillUninstallNotification = QStringLiteral("com.orlanex.willUninstall");
// Posted when Quick Cleanup's results change; user-info kOPXEnabledItemCountKey.
inline const QString kOPXQuickCleanupNotification = QStringLiteral("com.orlanex.quickCleanup");
// Posted after the analytics opt-out changes.
inline const QString kOPXPreferencesNotification = QStringLiteral("com.orlanex.preferences");
// Posted by the main application's menu; kOPXCheckInBackgroundKey (Boolean)
// asks for a background check, its absence for an interactive one.
inline const QString kOPXCheckForUpdatesNotification = QStringLiteral("com.orlanex.checkForUpdates");

inline const QString kOPXEnabledItemCountKey = QStringLiteral("EnabledItemCountKey");
inline const QString kOPXCheckInBackgroundKey = QStringLiteral("CheckInBackground");

// ---------------------------------------------------------------------------
// Product, bundles and applications

inline const QString kOPXProductCode = QStringLiteral("TW");
inline const QString kOPXProductName = QStringLiteral("Tidewell");
inline const QString kOPXBrandName = QStringLiteral("Zavrin");

inline const QString kOPXMainApplicationBundleIdentifier = QStringLiteral("com.zavrin.Tidewell");
inline const QString kOPXLoginHelperBundleIdentifier = QStringLiteral("com.zavrin.Tidewell.LoginHelper");
// Also the helper tool's service (socket) name.
inline const QString kOPXFileSystemHelperLabel = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");
inline const QString kOPXUninstallerBundleIdentifier = QStringLiteral("com.zavrin.Tidewell.Uninstaller");
inline const QString kOPXInstallerBundleIdentifier = QStringLiteral("com.zavrin.Tidewell-Installer");

inline const QString kOPXUninstallerApplicationName = QStringLiteral("Tidewell Uninstaller");
inline const QString kOPXLoginHelperApplicationName = QStringLiteral("TidewellLoginHelper");
inline const QString kOPXAntiTheftAgentName = QStringLiteral("AntiTheftHelper");

// ---------------------------------------------------------------------------
// Settings keys shared between programs

// Main application's defaults key allowing usage analytics; the status-menu
// helper reads it from the main application's domain.
inline const QString kOPXAllowTrackingKey = QStringLiteral("OPXAllowTracking");
// Defaults key of the first launch's date.
inline const QString kOPXInstallDateKey = QStringLiteral("InstallDate");
// Information-property-list key of the installer identifier.
inline const QString kOPXBundleInstallerIDKey = QStringLiteral("LUNBundleInstallerID");

// ---------------------------------------------------------------------------
// Outside services (values are ours to choose)

inline const QString kOPXAnalyticsPropertyIdentifier = QStringLiteral("TW-ANALYTICS-1");
// 32 lower-case hexadecimal digits.
inline const QString kOPXCrashReportApplicationIdentifier = QStringLiteral("5d1c0e4a7b2f4c39a8e61f0b3d9c27e4");
// Defaults key under which the analytics client keeps its client identifier.
inline const QString kOPXAnalyticsClientIdentifierKey = QStringLiteral("OPXAnalyticsClientID");
