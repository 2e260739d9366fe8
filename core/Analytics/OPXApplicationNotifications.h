/*
 * Pairs each notification name with the function that posts it. An observer registers with the
 * constant and a sender calls the function, so neither has to spell the text.
 */
#pragma once
// One posting function per application-wide local notification, so senders
// and observers share each name through one place. Each posts on the default
// notification centre with no object and no user-info, synchronously on the
// calling thread.

#include <QString>

// The text, not the constant's identifier, is what the notification centre receives. Several texts
// differ from their identifiers, so register with the constant instead of deriving the string from
// its name.
inline const QString kOPXLoadCurrentAccountProfileNotification = QStringLiteral("loadCurrentAccountProfile");
inline const QString kOPXUnloadCurrentAccountProfileNotification = QStringLiteral("unloadCurrentAccountProfile");
inline const QString kOPXReloadSelectedAccountProfileSettingsNotification =
    QStringLiteral("reloadSlectedAccountProfileSettings");
inline const QString kOPXAntiTheftActiveStatusChangedNotification =
    QStringLiteral("antiTheftIsActiveStatusWasChanged");
inline const QString kOPXBatteryChargeValueChangedNotification = QStringLiteral("batteryChargeValueWasChanged");
inline const QString kOPXTimeToEmptyBatteryStringChangedNotification =
    QStringLiteral("timeToEmptyBatteryStringWasChanged");
inline const QString kOPXCurrentBatteryProfileNameChangedNotification =
    QStringLiteral("currentBatteryProfileNameWasChanged");
inline const QString kOPXStatusScreenApplicationsSummaryChangedNotification =
    QStringLiteral("statusScreenApplicationsSummaryInfoNeedToChangeNotification");
// This text and the next differ in "And" and "Or" as well as in "Not", so one cannot be formed
// from the other by adding a word.
inline const QString kOPXStatusScreenServerReachableNotification =
    QStringLiteral("sendToStatusScreenNetworkAndAntiTheftServerIsReachableNotification");
inline const QString kOPXStatusScreenServerNotReachableNotification =
    QStringLiteral("sendToStatusScreenNetworkOrAntiTheftServerIsNotReachableNotification");
// The text speaks of a condition, but the posting function tests none: it posts on every call,
// which leaves any such check to the sender or the observer.
inline const QString kOPXShowSuccessfulBackupPanelNotification =
    QStringLiteral("showSuccessfulBackupPanelIfNeedToShowSuccessfulBackupPanelIsChecked");
inline const QString kOPXReloadNeedToCreateBackupsCheckBoxNotification =
    QStringLiteral("sendReloadStateOfNeedToCreateBackupsCheckBoxForPluginsRemoveOperation");

// These return nothing, so a sender gets no sign of whether an observer was registered.
void postLoadCurrentAccountProfile();
void postUnloadCurrentAccountProfile();
void postReloadSelectedAccountProfileSettings();
void postAntiTheftActiveStatusChanged();
void postBatteryChargeValueChanged();
void postTimeToEmptyBatteryStringChanged();
void postCurrentBatteryProfileNameChanged();
void postStatusScreenApplicationsSummaryChanged();
void postStatusScreenServerReachable();
void postStatusScreenServerNotReachable();
void postShowSuccessfulBackupPanel();
void postReloadNeedToCreateBackupsCheckBox();
