#pragma once
// The decisions of the main application's start-up and quit, as pure
// functions over plain facts, so each rule can be checked without a window.

#include <QDateTime>
#include <QList>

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

// One registered progress, as the quit question sees it.
struct OPXProgressFacts {
    bool cancellable = true;
    bool cancelled = false;
    qint64 totalUnitCount = 0;
    qint64 completedUnitCount = 0;
};

// Ask before quitting when the current progress is not cancellable, or when
// its fraction lies strictly between 0 and 1.
bool OPXShouldShowProgressAlert(bool currentProgressIsCancellable, double fractionCompleted);

// The same question over the registered progresses: the current progress is
// cancellable only when every registered one is, and its fraction is the
// completed sum over the total sum of those not cancelled (0 when nothing is
// left or both sums are 0).
bool OPXShouldShowProgressAlert(const QList<OPXProgressFacts> &registered);
