#pragma once
// The main application's delegate: owns the tool registry and decides, from
// start to exit, what runs and in which order.
//
//   construction   logging, crash reporting, the current progress, the
//                  registry (every tool created and initialised), observation
//                  of every tool's scanning / total size / removing state and
//                  of Quick Cleanup's removed items
//   launch()       tracking set-up, the main window (its Quit command comes
//                  back to terminate()), then the launch sequence: sidebar
//                  expanded, quit triggers, last-opened date, backup index,
//                  and the first screen (first launch, "-plugin" tool, scan reminder,
//                  or Status and the in-product-message check)
//   terminate()    a quit request (Quit command, "com.orlanex.terminate",
//                  power-off): asks first while work is running, then saves
//                  tool settings, preferences, the backup index and the quit
//                  date, and ends the event loop
//
// Main thread only. Lives as long as the application. Closing the main
// window is a quit request (asked about while work runs), unless the
// status-menu helper is switched on and the desktop has a system tray: then
// the window hides, and the helper's "Show" or a second launch of the
// application (applicationShouldHandleReopen, reopenWithArguments) shows it
// again.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class OPXAppServices;
class OPXMainWindow;
class OPXPluginViewController;
class OPXPowerOffObserver;
class QVPluginManager;
class QWidget;

class OPXAppDelegate : public QObject {
    Q_OBJECT

public:
    explicit OPXAppDelegate(std::unique_ptr<OPXAppServices> services, QObject *parent = nullptr);
    ~OPXAppDelegate() override;

    void launch();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();

    QVPluginManager *pluginManager() const { return m_pluginManager.get(); }
    OPXMainWindow *mainWindow() const { return m_window.get(); }
    void selectPluginViewWithIdentifier(const QString &identifier);
    OPXPluginViewController *selectedPlugin() const;

    // The welcome window, run modally; its answer opens Quick Cleanup with a
    // scan (0) or Status (any other code), as the reminder's does. No step of
    // the launch sequence shows it.
    void showWelcomeWindow();

    // The application came to the front or left it.
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // The application was opened again while running: show the main window
    // when no window is visible.
    void applicationShouldHandleReopen();
    // A later launch handed its arguments over (OPXSingleInstance): the
    // window is shown and raised, on the tool its "-plugin" names (which
    // then receives the whole list, as at launch). While a sheet is open on
    // the window its tool stays on screen, and the named tool follows when
    // the sheet has ended (the last such launch's, once). Answers the
    // identifier of the tool shown.
    QString reopenWithArguments(const QStringList &arguments);

    // Closing the main window: true lets it hide (status-menu helper on, a
    // system tray there);
    // false keeps it, after a quit request.
    bool mainWindowShouldClose();

    // A request to quit. While the quit question is open, further requests
    // are ignored; "Cancel" leaves everything as it was.
    void terminate();
    enum class TerminateReply { Now, Later };
    TerminateReply applicationShouldTerminate();
    bool shouldShowProgreessAlert() const;
    // The termination saves; runs once however often it is called.
    void applicationWillTerminate();
    // What started the termination under way ("" for the Quit command).
    QString terminationNotification() const { return m_terminationNotification; }
    bool isQuitQuestionOpen() const { return m_quitAlertOpen; }

    // Asks the tools, in this order, to save their settings: Quick Cleanup,
    // Battery (only registered on machines with a battery), Files Finder.
    static void savePluginSettingsForTermination(
        const std::function<OPXPluginViewController *(const QString &)> &pluginWithIdentifier);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void observeNotifications();
    void presentWindow(const QString &identifier, bool scan = false);
    void showReminderWindow();
    void handleModalResponse(int response);
    void showProgressAlert();
    void alertDidEnd(int returnCode);
    void pluginDidChangeState(OPXPluginViewController *plugin);
    void setupCrashReporting();
    QWidget *openSheet() const;
    void watchSheet(QWidget *sheet);
    void sheetDidEnd();

    std::unique_ptr<OPXAppServices> m_services;
    std::unique_ptr<QVPluginManager> m_pluginManager;
    std::unique_ptr<OPXMainWindow> m_window;
    OPXPowerOffObserver *m_powerOffObserver = nullptr;
    QString m_terminationNotification;
    bool m_quitAlertOpen = false;
    bool m_terminated = false;
    QPointer<QWidget> m_watchedSheet;
    QStringList m_argumentsAfterSheet;
};
