/*
 * Gives each application-wide notification its own posting function, all passing through one
 * helper so that they reach the default centre in the same form.
 */
#include "core/Analytics/OPXApplicationNotifications.h"

#include "Platform/Foundation/NotificationCenter.h"

namespace {
// The null sender and empty user info mean an observer learns only that something happened and has
// to read the new state elsewhere. An observer that filters on a particular sender object cannot
// match these posts by it.
void post(const QString &name)
{
    tw::NotificationCenter::defaultCenter().postNotification(name, nullptr, {});
}
} // namespace

// Nothing is remembered or merged between calls: posting load twice without an unload sends two
// notifications.
void postLoadCurrentAccountProfile() { post(kOPXLoadCurrentAccountProfileNotification); }
void postUnloadCurrentAccountProfile() { post(kOPXUnloadCurrentAccountProfileNotification); }
void postReloadSelectedAccountProfileSettings() { post(kOPXReloadSelectedAccountProfileSettingsNotification); }
void postAntiTheftActiveStatusChanged() { post(kOPXAntiTheftActiveStatusChangedNotification); }
void postBatteryChargeValueChanged() { post(kOPXBatteryChargeValueChangedNotification); }
void postTimeToEmptyBatteryStringChanged() { post(kOPXTimeToEmptyBatteryStringChangedNotification); }
void postCurrentBatteryProfileNameChanged() { post(kOPXCurrentBatteryProfileNameChangedNotification); }
void postStatusScreenApplicationsSummaryChanged() { post(kOPXStatusScreenApplicationsSummaryChangedNotification); }
void postStatusScreenServerReachable() { post(kOPXStatusScreenServerReachableNotification); }
void postStatusScreenServerNotReachable() { post(kOPXStatusScreenServerNotReachableNotification); }
void postShowSuccessfulBackupPanel() { post(kOPXShowSuccessfulBackupPanelNotification); }
void postReloadNeedToCreateBackupsCheckBox() { post(kOPXReloadNeedToCreateBackupsCheckBoxNotification); }
