#pragma once
// Everything the application delegate asks of the rest of the system during
// start-up and shut-down, behind one interface: preferences, the general
// preferences file, the backup index, Quick Cleanup's last scan date, the
// information property list, first-launch actions, analytics, the welcome
// and reminder windows, in-product messages, the current progress, and the application object itself.
//
// OPXDefaultAppServices (ui/) answers from the live system; tests pass a fake
// that records the calls. Main thread only.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class OPXCrashReporter;
class QVPellamyPreferencesController;

class OPXAppServices {
public:
    virtual ~OPXAppServices() = default;

    // Start-up plumbing.
    virtual QString supportDirectoryPath() = 0;
    virtual void setupLogging() = 0;
    virtual OPXCrashReporter &crashReporter() = 0;
    // Creates the process-wide current progress before any tool exists.
    virtual void touchCurrentProgress() = 0;
    virtual bool deviceHasBattery() = 0;

    // The process-wide current progress, as the quit question reads it.
    struct ProgressState {
        bool cancellable = true;
        double fractionCompleted = 0;
    };
    virtual ProgressState currentProgressState() = 0;

    // Preferences controller: the shared one, or null where there is none
    // (the main window then asks for no attention when scans end). The first
    // call runs the settings start-up.
    virtual QVPellamyPreferencesController *preferencesController() = 0;
    virtual bool isFirstLaunch() = 0;
    virtual bool showsReminderWindow() = 0;
    // The status-menu helper is switched on ("MenuApplicationEnabled"): it can
    // bring a hidden main window back, so closing the window does not quit.
    virtual bool isMenuApplicationEnabled() = 0;
    // The desktop shows tray icons, so the switched-on helper is reachable.
    virtual bool isSystemTrayAvailable() = 0;
    virtual void saveSettings() = 0;

    // General preferences file.
    virtual void setLastOpenedDate(const QDateTime &date) = 0;
    virtual void setLastQuitDate(const QDateTime &date) = 0;

    // Backup index.
    virtual void readBackupInfosFromDisk() = 0;
    virtual void saveBackupInfosIntoDisk() = 0;

    // Quick Cleanup's stored last scan date; invalid when none.
    virtual QDateTime quickCleanupLastScanDate() = 0;
    // "ReminderWindowInterval" of the information property list, 0 when absent.
    virtual double reminderWindowInterval() = 0;

    // The "plugin" user default (argument domain first); empty when unset.
    virtual QString pluginDefault() = 0;
    // The process's whole argument list, program path first.
    virtual QStringList arguments() = 0;

    // First launch.
    virtual void addDockIconOnFirstLaunch() = 0;
    virtual void addToLoginItemsOnFirstLaunch() = 0;
    virtual void openPostInstallURL() = 0;

    // Analytics.
    virtual void setupTracking() = 0;
    virtual void trackLaunch(bool firstLaunch) = 0;
    virtual void trackEvent(const QString &category, const QString &action, const QString &label) = 0;
    virtual void trackScreenView(const QString &screenName) = 0;

    // The scan reminder, run modally; `done` receives its response code
    // (0: scan now, anything else: go to Status).
    virtual void runReminderWindow(std::function<void(int response)> done) = 0;
    // The welcome window, run modally; the same response codes.
    virtual void runWelcomeWindow(std::function<void(int response)> done) = 0;
    // In-product messages: asks the server, then shows a message when there is one.
    virtual void checkForIPM() = 0;

    // Ends the process's event loop (after the termination saves ran).
    virtual void terminateApplication() = 0;
};
