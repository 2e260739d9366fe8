#pragma once
// The delegate's services as the running application answers them: the
// shared preferences controller, the general preferences file, the backup
// index, the welcome and scan-reminder windows (application-modal, deleted
// when closed) and the in-product-message client and window of the last
// check, which it keeps. Main thread only.

#include "Classes/AppDelegate/OPXAppServices.h"

#include <memory>

class OPXIPMClient;
class OPXIPMWindowController;
class OPXIPM;

class OPXDefaultAppServices : public OPXAppServices {
public:
    // `launchArguments`: the process's whole command line, program path
    // first; empty means the application object's argument list.
    explicit OPXDefaultAppServices(QStringList launchArguments = {});
    ~OPXDefaultAppServices() override;

    QString supportDirectoryPath() override;
    void setupLogging() override;
    OPXCrashReporter &crashReporter() override;
    void touchCurrentProgress() override;
    bool deviceHasBattery() override;
    ProgressState currentProgressState() override;

    QVPellamyPreferencesController *preferencesController() override;
    bool isFirstLaunch() override;
    bool showsReminderWindow() override;
    bool isMenuApplicationEnabled() override;
    bool isSystemTrayAvailable() override;
    void saveSettings() override;

    void setLastOpenedDate(const QDateTime &date) override;
    void setLastQuitDate(const QDateTime &date) override;
    void readBackupInfosFromDisk() override;
    void saveBackupInfosIntoDisk() override;

    QDateTime quickCleanupLastScanDate() override;
    double reminderWindowInterval() override;
    QString pluginDefault() override;
    QStringList arguments() override;

    void addDockIconOnFirstLaunch() override;
    void addToLoginItemsOnFirstLaunch() override;
    void openPostInstallURL() override;

    void setupTracking() override;
    void trackLaunch(bool firstLaunch) override;
    void trackEvent(const QString &category, const QString &action, const QString &label) override;
    void trackScreenView(const QString &screenName) override;

    void runReminderWindow(std::function<void(int response)> done) override;
    void runWelcomeWindow(std::function<void(int response)> done) override;
    void checkForIPM() override;

    void terminateApplication() override;

private:
    void showIPM(const OPXIPM &message);

    std::unique_ptr<OPXCrashReporter> m_crashReporter;
    std::unique_ptr<OPXIPMClient> m_IPMClient;
    std::unique_ptr<OPXIPMWindowController> m_IPMWindowController;
    QStringList m_launchArguments;
    bool m_panesInstalled = false;
};
