/*
 * Picks the launch screen and decides on the quit question from the values passed in alone; the
 * current time is one of them, so results are repeatable.
 */
#include "Classes/AppDelegate/OPXLaunchDecision.h"

bool OPXShouldShowReminderWindow(bool showsReminderWindow, const QDateTime &lastScanDate,
                                 double reminderWindowInterval, const QDateTime &now)
{
    if (!showsReminderWindow)
        return false;
    if (!lastScanDate.isValid())
        return true;
    // A last scan dated after now gives a negative time, so the reminder is not due for an
    // interval of 0 or more.
    const double elapsed = double(lastScanDate.msecsTo(now)) / 1000.0;
    return elapsed > reminderWindowInterval;
}

OPXLaunchScreen OPXDecideLaunchScreen(const OPXLaunchFacts &facts)
{
    // The first launch takes its fixed path whatever the command line says.
    if (facts.isFirstLaunch)
        return OPXLaunchScreen::FirstLaunch;
    if (facts.namedPluginIsRegistered)
        return OPXLaunchScreen::NamedPlugin;
    if (OPXShouldShowReminderWindow(facts.showsReminderWindow, facts.lastScanDate,
                                    facts.reminderWindowInterval, facts.now))
        return OPXLaunchScreen::ScanReminder;
    return OPXLaunchScreen::Status;
}

bool OPXShouldShowProgressAlert(bool currentProgressIsCancellable, double fractionCompleted)
{
    if (!currentProgressIsCancellable)
        return true;
    // At 0 nothing has begun and at 1 all is done, so neither asks; 0.5 does.
    return fractionCompleted > 0.0 && fractionCompleted < 1.0;
}
