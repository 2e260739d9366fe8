#pragma once
// The local notification the run screen posts when a run starts (true) and
// ends (false); the Maintenance tool follows it with setScanning. The Boolean
// travels in the user info under kOPXMaintenanceScanningStateKey (the
// notification's object is a QObject here).

#include <QString>

inline const QString kOPXMaintenancePluginScaningStateNotification =
    QStringLiteral("OPXMaintenancePluginScaningStateNotification");
inline const QString kOPXMaintenanceScanningStateKey = QStringLiteral("scanning");
// Bundle identifiers whose running instances the dialog lists instead of the
// tasks' own; they are launched when the run screen is first used.
inline const QString kOPXMaintenanceFakeBundleIdentifierKey = QStringLiteral("MaintenanceFakeBundleIdentifier");
