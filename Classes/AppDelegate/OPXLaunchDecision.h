#pragma once
// The decisions of the main application's start-up and quit, as pure
// functions over plain facts, so each rule can be checked without a window.

#include <QDateTime>

// What the user sees first at launch; the first rule that applies wins.
enum class OPXLaunchScreen {
    FirstLaunch,   // Dock tile, login item, Status, post-install page, Quick Cleanup scan
    NamedPlugin,   // the tool named by the "plugin" default, given the argument list
    ScanReminder,  // the Quick Cleanup scan reminder
    Status,        // Status, then the in-product-message check
};

struct OPXLaunchFacts {
    bool isFirstLaunch = false;
    // The "plugin" default is set and names a registered tool.
    bool namedPluginIsRegistered = false;
    // The reminder preference.
    bool showsReminderWindow = true;
    // Quick Cleanup's last scan date; invalid when there never was one.
    QDateTime lastScanDate;
    // "ReminderWindowInterval" in seconds; 0 when absent.
    double reminderWindowInterval = 0;
    QDateTime now;
};

// The reminder is due when it is enabled and either no scan was ever made or
// strictly more than the interval has passed since the last one.
bool OPXShouldShowReminderWindow(bool showsReminderWindow, const QDateTime &lastScanDate,
                                 double reminderWindowInterval, const QDateTime &now);

OPXLaunchScreen OPXDecideLaunchScreen(const OPXLaunchFacts &facts);

// Ask before quitting when the current progress is not cancellable, or when
// its fraction lies strictly between 0 and 1.
bool OPXShouldShowProgressAlert(bool currentProgressIsCancellable, double fractionCompleted);
