// The application delegate's launch paths, quit question and termination
// saves, with its services faked.
#include "Classes/AppDelegate/OPXAppServices.h"
#include "Classes/AppDelegate/OPXCrashReporter.h"
#include "Classes/AppDelegate/ui/OPXAppDelegate.h"
#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceWelcomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupTunerWindowController.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "core/OPXConstants.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Controls/OPXHeaderView.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/MainWindow/QVPellamyOutlineView.h"
#include "core/ui/MainWindow/QVPellamySidebarModel.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <thread>

#include <map>
#include <stdexcept>

// GoogleTest finds this overload by argument-dependent lookup, since it stands in the global
// namespace together with QString. It has to stay outside the anonymous namespace below; with it,
// a failed comparison prints the text itself.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// What the fake services answer and what they were asked. The test and the services inside the
// delegate share one instance, so a test sets the answers before it makes a delegate and reads the
// calls while the delegate runs.
struct FakeState {
    // Answers.
    bool firstLaunch = false;
    bool hasBattery = true;
    bool showsReminder = true;
    bool menuApplicationEnabled = false;
    bool systemTrayAvailable = true;
    QString plugin;
    QDateTime lastScanDate;
    double interval = 0;
    // Left at its default it counts as nothing running, and the tests that quit without a question
    // depend on that.
    OPXAppServices::ProgressState progress;
    // For both windows 0 is the answer that starts a Quick Cleanup scan. The default of 1 leads to
    // Status, so a launch that shows the reminder starts no scan unless a test asks for one.
    int reminderResponse = 1;
    int welcomeResponse = 1;
    // The three outcomes of starting the crash reporter: true, false, or an exception.
    enum class Crash { Starts, Fails, Throws } crash = Crash::Starts;
    // The settings start-up ran before the registry asked its first question.
    bool toolsCreated = false;
    // Together with toolsCreated this records an order that the call list does not show, because
    // the two services involved write nothing to calls.
    bool settingsStartedBeforeTools = false;
    // What was asked, in order.
    QStringList calls;
};

class FakeCrashReporter : public OPXCrashReporter {
public:
    explicit FakeCrashReporter(std::shared_ptr<FakeState> state) : m_state(std::move(state)) {}
    bool start(const QString &) override
    {
        // Throwing and returning false are separate failures: the delegate has to catch the one
        // and accept the other.
        if (m_state->crash == FakeState::Crash::Throws)
            throw std::runtime_error("no reporter");
        return m_state->crash == FakeState::Crash::Starts;
    }

private:
    std::shared_ptr<FakeState> m_state;
};

class FakeServices : public OPXAppServices {
public:
    explicit FakeServices(std::shared_ptr<FakeState> state) : s(std::move(state)), m_crash(s) {}

    // No support directory is offered, so the fake names no real path of the machine running the
    // tests.
    QString supportDirectoryPath() override { return {}; }
    void setupLogging() override { log(QStringLiteral("setupLogging")); }
    OPXCrashReporter &crashReporter() override { return m_crash; }
    void touchCurrentProgress() override { log(QStringLiteral("touchCurrentProgress")); }
    // The question about the battery is the registry's first, so it serves as the mark that the
    // tools are being created.
    bool deviceHasBattery() override
    {
        s->toolsCreated = true;
        return s->hasBattery;
    }
    ProgressState currentProgressState() override { return s->progress; }
    QVPellamyPreferencesController *preferencesController() override
    {
        // Once true the flag stays true. A first request made before the battery question sets it,
        // and later requests, made with toolsCreated already set, cannot clear it. If every
        // request came after the tools, it would stay false.
        s->settingsStartedBeforeTools = s->settingsStartedBeforeTools || !s->toolsCreated;
        return nullptr;
    }
    bool isFirstLaunch() override { return s->firstLaunch; }
    bool showsReminderWindow() override { return s->showsReminder; }
    bool isMenuApplicationEnabled() override { return s->menuApplicationEnabled; }
    bool isSystemTrayAvailable() override { return s->systemTrayAvailable; }
    void saveSettings() override { log(QStringLiteral("saveSettings")); }
    void setLastOpenedDate(const QDateTime &) override { log(QStringLiteral("setLastOpenedDate")); }
    void setLastQuitDate(const QDateTime &) override { log(QStringLiteral("setLastQuitDate")); }
    void readBackupInfosFromDisk() override { log(QStringLiteral("readBackupInfosFromDisk")); }
    void saveBackupInfosIntoDisk() override { log(QStringLiteral("saveBackupInfosIntoDisk")); }
    QDateTime quickCleanupLastScanDate() override { return s->lastScanDate; }
    double reminderWindowInterval() override { return s->interval; }
    QString pluginDefault() override { return s->plugin; }
    // Only the program name. A tool wanted at launch comes from pluginDefault, so these arguments
    // never name one.
    QStringList arguments() override { return {QStringLiteral("Tidewell")}; }
    void addDockIconOnFirstLaunch() override { log(QStringLiteral("addDockIconOnFirstLaunch")); }
    void addToLoginItemsOnFirstLaunch() override { log(QStringLiteral("addToLoginItemsOnFirstLaunch")); }
    void openPostInstallURL() override { log(QStringLiteral("openPostInstallURL")); }
    void setupTracking() override { log(QStringLiteral("setupTracking")); }
    // The flag becomes part of the entry, trackLaunch:1 for a first launch and trackLaunch:0
    // otherwise, so the expected lists check the argument too.
    void trackLaunch(bool first) override { log(QStringLiteral("trackLaunch:%1").arg(int(first))); }
    // Only the action is kept; a change in the other two arguments would not be noticed by these
    // tests.
    void trackEvent(const QString &, const QString &action, const QString &) override
    {
        log(QStringLiteral("trackEvent:") + action);
    }
    void trackScreenView(const QString &screen) override { log(QStringLiteral("trackScreenView:") + screen); }
    // The answer is given before this returns, so whatever it leads to has already happened when
    // launch comes back and the tests need no wait. The same holds for the welcome window.
    void runReminderWindow(std::function<void(int)> done) override
    {
        log(QStringLiteral("runReminderWindow"));
        done(s->reminderResponse);
    }
    void runWelcomeWindow(std::function<void(int)> done) override
    {
        log(QStringLiteral("runWelcomeWindow"));
        done(s->welcomeResponse);
    }
    void checkForIPM() override { log(QStringLiteral("checkForIPM")); }
    // Only records the request. The process and the delegate live on, which lets a test look at
    // both after a quit.
    void terminateApplication() override { log(QStringLiteral("terminateApplication")); }

private:
    void log(const QString &call)
    {
        // Activation follows the offscreen window system, not the test.
        if (call != QLatin1String("trackEvent:activated") && call != QLatin1String("trackEvent:deactivated"))
            s->calls << call;
    }
    // Has to be declared before m_crash: members are initialised in order of declaration, and the
    // reporter is built from s. The other way round it would copy a pointer not yet constructed.
    std::shared_ptr<FakeState> s;
    FakeCrashReporter m_crash;
};

// The registry's real tools are created: they get a temporary home.
class ShellAppDelegate : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // The presenter's answers and observer are static and outlive a test. An answer left over
        // by an earlier test would be given to the first alert of this one.
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) { m_alerts << alert->messageText(); });
    }
    void TearDown() override
    {
        // The observer captures this fixture and must be gone before the fixture is destroyed.
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        TempEnvironmentTest::TearDown();
    }

    // The delegate gets the state that is current at this moment. A test that replaces state has
    // to do so before calling this; a delegate made earlier goes on writing to its old one.
    std::unique_ptr<OPXAppDelegate> makeDelegate()
    {
        return std::make_unique<OPXAppDelegate>(std::make_unique<FakeServices>(state));
    }
    // The calls behind the first occurrence of the given one: with a, b, c recorded, asking for b
    // gives c. A call that was never made gives an empty list too, so its presence has to be
    // checked separately, as the launch test does first.
    QStringList callsAfter(const QString &call) const
    {
        const auto at = state->calls.indexOf(call);
        return at < 0 ? QStringList{} : state->calls.mid(at + 1);
    }

    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    QStringList m_alerts;
    // Scan dates are taken from this clock rather than from the day the tests run, so the age of a
    // scan is the same in each run.
    tw::test::FakeClock clock{QDateTime(QDate(2026, 4, 1), QTime(8, 0), Qt::UTC)};
};

// A tool that does no work and appends its identifier when its settings are saved. The list
// belongs to the test and has to outlive the tool.
class RecordingTool : public OPXPluginViewController {
public:
    RecordingTool(QString identifier, QStringList *saves) : m_identifier(std::move(identifier)), m_saves(saves) {}
    QString identifier() const override { return m_identifier; }
    void savePluginSettings() override { *m_saves << m_identifier; }

private:
    QString m_identifier;
    QStringList *m_saves;
};

} // namespace

TEST_F(ShellAppDelegate, StartUpOrderThenLaunchPaths)
{
    // One launch: the answers given to the delegate, then the tool it must show, whether that tool
    // began a scan, and the service calls that belong to this path alone.
    struct Case {
        const char *label;
        bool firstLaunch;
        QString plugin;
        QDateTime lastScanDate;
        int reminderResponse;
        QString shown;
        bool quickCleanupScanned;
        QStringList launchCalls; // after the backup index is read
    };
    // Ten seconds old against the interval of 3600 set below, so no reminder is due. Rows with an
    // empty date have never been scanned, and for them it is due unless an earlier path applies.
    const QDateTime recentScan = clock.now().addSecs(-10);
    // The rows follow the order of precedence: a first launch beats a named tool, a registered
    // tool beats the reminder, an unknown name falls through to the reminder, and only when none
    // of these applies are messages checked. The first row names Disk Usage and still has to end
    // at Quick Cleanup.
    const Case cases[] = {
        {"first launch ignores -plugin", true, kOPXDiskUsagePluginIdentifier, {}, 1,
         kOPXQuickCleanupPluginIdentifier, true,
         {QStringLiteral("addDockIconOnFirstLaunch"), QStringLiteral("addToLoginItemsOnFirstLaunch"), QStringLiteral("openPostInstallURL")}},
        {"registered -plugin", false, kOPXDiskUsagePluginIdentifier, {}, 1,
         kOPXDiskUsagePluginIdentifier, false, {}},
        {"unknown -plugin, reminder answered with Scan", false, QStringLiteral("nope"), {}, 0,
         kOPXQuickCleanupPluginIdentifier, true,
         {QStringLiteral("trackScreenView:QuickCleanupScanReminder"), QStringLiteral("runReminderWindow")}},
        {"reminder answered otherwise", false, {}, {}, 1, kOPXStatusPluginIdentifier, false,
         {QStringLiteral("trackScreenView:QuickCleanupScanReminder"), QStringLiteral("runReminderWindow")}},
        {"plain launch: Status, then messages", false, {}, recentScan, 1, kOPXStatusPluginIdentifier, false,
         {QStringLiteral("checkForIPM")}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        // A fresh state for each row, so that no calls or answers carry over. The delegate of the
        // row before was destroyed at the end of its pass.
        state = std::make_shared<FakeState>();
        state->firstLaunch = row.firstLaunch;
        state->plugin = row.plugin;
        state->lastScanDate = row.lastScanDate;
        state->interval = 3600;
        state->reminderResponse = row.reminderResponse;
        // The stored date is kept outside the state. Without this, the scan begun in the first row
        // would leave a valid date and the rows that expect no scan would fail.
        OPXQuickCleanupPreferences::setLastScanDate({});

        auto delegate = makeDelegate();
        // The constructor makes just these two recorded calls; tracking, dates and windows wait
        // for launch.
        EXPECT_EQ(state->calls, (QStringList{QStringLiteral("setupLogging"), QStringLiteral("touchCurrentProgress")}));
        EXPECT_TRUE(state->settingsStartedBeforeTools);
        // Emptied so that the positions checked next count from the start of launch.
        state->calls.clear();

        delegate->launch();
        // These four come first on every path, in this order. What follows them depends on the
        // path and is compared separately.
        EXPECT_EQ(state->calls.mid(0, 4),
                  (QStringList{QStringLiteral("setupTracking"), QStringLiteral("trackLaunch:%1").arg(int(row.firstLaunch)),
                               QStringLiteral("setLastOpenedDate"), QStringLiteral("readBackupInfosFromDisk")}));
        EXPECT_EQ(callsAfter(QStringLiteral("readBackupInfosFromDisk")), row.launchCalls);

        ASSERT_NE(delegate->selectedPlugin(), nullptr);
        EXPECT_EQ(delegate->selectedPlugin()->identifier(), row.shown);
        EXPECT_TRUE(delegate->mainWindow()->isVisible());
        // Quick Cleanup stamps its stored scan date when it starts a scan.
        EXPECT_EQ(OPXQuickCleanupPreferences::lastScanDate().isValid(), row.quickCleanupScanned);
    }
}

TEST_F(ShellAppDelegate, WelcomeWindowAnswerOpensQuickCleanupScanOrStatus)
{
    struct Case {
        int response;
        QString shown;
        bool scanned;
    };
    // The same two answers as in the reminder: 0 opens Quick Cleanup and scans, 1 shows Status.
    const Case cases[] = {{0, kOPXQuickCleanupPluginIdentifier, true}, {1, kOPXStatusPluginIdentifier, false}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.response);
        state = std::make_shared<FakeState>();
        state->lastScanDate = clock.now(); // a plain launch: Status first
        state->interval = 3600;
        state->welcomeResponse = row.response;
        // The first pass leaves a valid scan date behind; the second, which expects none, needs it
        // removed.
        OPXQuickCleanupPreferences::setLastScanDate({});
        auto delegate = makeDelegate();
        delegate->launch();
        EXPECT_FALSE(state->calls.contains(QStringLiteral("runWelcomeWindow"))); // never part of the launch
        state->calls.clear();

        delegate->showWelcomeWindow();
        // The whole list is compared, so showing the window must not save, track or check for
        // messages along the way.
        EXPECT_EQ(state->calls, QStringList{QStringLiteral("runWelcomeWindow")});
        ASSERT_NE(delegate->selectedPlugin(), nullptr);
        EXPECT_EQ(delegate->selectedPlugin()->identifier(), row.shown);
        EXPECT_EQ(OPXQuickCleanupPreferences::lastScanDate().isValid(), row.scanned);
    }
}

TEST_F(ShellAppDelegate, QuitAsksWhileWorkRunsAndCancelStays)
{
    // Work that cannot be cancelled counts as running even at 0.0. The same value with cancellable
    // work counts as idle in the next test.
    state->progress = {/*cancellable=*/false, 0.0};
    auto delegate = makeDelegate();
    delegate->launch();
    // Drops the launch's own calls, so that the later check for an empty list speaks only of the
    // quit.
    state->calls.clear();

    // Answers are queued and taken by the next alert, so this has to come before the request that
    // opens it.
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn); // Cancel
    delegate->terminate();
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts.first(), QStringLiteral("Tidewell is currently performing optimizations."));
    // The queued answer is not applied inside terminate: the question is still open when it
    // returns. That gives the second request something to meet and is why the result is waited
    // for.
    EXPECT_TRUE(delegate->isQuitQuestionOpen());
    delegate->terminate(); // a second request while the question is open asks nothing more
    EXPECT_EQ(m_alerts.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->isQuitQuestionOpen(); }, 5000));
    // Cancelling must leave no trace: nothing is saved and no quit date is written.
    EXPECT_TRUE(state->calls.isEmpty()) << state->calls.join(QLatin1Char(' ')).toStdString();

    // A later request asks again; OK quits after the saves.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    delegate->terminate();
    EXPECT_EQ(m_alerts.size(), 2);
    // terminateApplication comes last, so once it has been recorded the calls before it are
    // complete and the whole order can be compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->calls.contains(QStringLiteral("terminateApplication")); }, 5000));
    EXPECT_EQ(state->calls,
              (QStringList{QStringLiteral("saveSettings"), QStringLiteral("saveBackupInfosIntoDisk"),
                           QStringLiteral("setLastQuitDate"), QStringLiteral("trackEvent:closed"),
                           QStringLiteral("terminateApplication")}));
}

TEST_F(ShellAppDelegate, QuitWithoutQuestionWhenNothingRuns)
{
    // Cancellable work is idle at both ends, not begun at 0.0 and done at 1.0. In between, as with
    // the 0.5 of the quit command test, it counts as running.
    const OPXAppServices::ProgressState idle[] = {{true, 0.0}, {true, 1.0}};
    for (const auto &progress : idle) {
        state = std::make_shared<FakeState>();
        state->progress = progress;
        auto delegate = makeDelegate();
        delegate->launch();
        delegate->terminate();
        EXPECT_TRUE(m_alerts.isEmpty());
        // Read without a wait: with no question to answer, terminate goes through before it
        // returns.
        EXPECT_EQ(state->calls.last(), QStringLiteral("terminateApplication"));
        // The saves ran once, even when the event loop's end asks again.
        delegate->applicationWillTerminate();
        EXPECT_EQ(state->calls.count(QStringLiteral("saveSettings")), 1);
    }
}

TEST_F(ShellAppDelegate, ToolSettingsSavedInOrderBatteryOptional)
{
    QStringList saves;
    std::map<QString, std::unique_ptr<RecordingTool>> tools;
    // Created in an order unlike the expected one, and with Duplicates among them. Duplicates
    // never appears in saves, so the delegate must follow its own list instead of saving every
    // tool it can find.
    for (const QString &id : {kOPXFilesFinderPluginIdentifier, kOPXQuickCleanupPluginIdentifier,
                              kOPXBatteryPluginIdentifier, kOPXDuplicatesPluginIdentifier})
        tools[id] = std::make_unique<RecordingTool>(id, &saves);
    // Gives null for an identifier without a tool, which is how a missing battery tool looks to
    // the delegate.
    auto lookup = [&](const QString &id) -> OPXPluginViewController * {
        auto it = tools.find(id);
        return it == tools.end() ? nullptr : it->second.get();
    };

    OPXAppDelegate::savePluginSettingsForTermination(lookup);
    EXPECT_EQ(saves, (QStringList{kOPXQuickCleanupPluginIdentifier, kOPXBatteryPluginIdentifier,
                                  kOPXFilesFinderPluginIdentifier}));

    saves.clear();
    // The second pass must skip the missing tool and still reach Files Finder, which comes after
    // it.
    tools.erase(kOPXBatteryPluginIdentifier);
    OPXAppDelegate::savePluginSettingsForTermination(lookup);
    EXPECT_EQ(saves, (QStringList{kOPXQuickCleanupPluginIdentifier, kOPXFilesFinderPluginIdentifier}));
}

TEST_F(ShellAppDelegate, CrashReportingFailureDoesNotStopStartUp)
{
    // Both kinds of failure go through the same start. An exception that left the constructor
    // would end the test here, before either check.
    for (auto crash : {FakeState::Crash::Fails, FakeState::Crash::Throws}) {
        state = std::make_shared<FakeState>();
        state->crash = crash;
        state->hasBattery = false;
        auto delegate = makeDelegate();
        // The full set of tools and the progress call show that start-up went on without the
        // reporter.
        EXPECT_EQ(delegate->pluginManager()->plugins().size(), 12);
        EXPECT_TRUE(state->calls.contains(QStringLiteral("touchCurrentProgress")));
    }
}

TEST_F(ShellAppDelegate, SidebarExpandedDarkAndRowsReloadedOncePerChange)
{
    auto delegate = makeDelegate();
    delegate->launch();
    OPXMainWindow *window = delegate->mainWindow();
    QVPellamySidebarModel *model = window->sidebarModel();
    // The top-level rows are the groups and the tools lie below them. A collapsed group would hide
    // its tools.
    for (int group = 0; group < model->rowCount(); ++group)
        EXPECT_TRUE(window->outlineView()->isExpanded(model->index(group, 0)));
    // The tool titles are drawn in white: the sidebar is dark behind them.
    EXPECT_LT(window->outlineView()->palette().color(QPalette::Base).lightness(), 100);
    EXPECT_TRUE(window->outlineView()->autoFillBackground());

    auto *quickCleanup = delegate->pluginManager()->pluginWithIdentifier(kOPXQuickCleanupPluginIdentifier);
    const QModelIndex row = model->indexForPlugin(quickCleanup);
    ASSERT_TRUE(row.isValid());
    QSignalSpy reloads(model, &QAbstractItemModel::dataChanged);
    // Counts the dataChanged signals whose first argument, the top-left index, is this row.
    // Reloads of other rows do not disturb the count.
    auto reloadsOfRow = [&] {
        return std::count_if(reloads.cbegin(), reloads.cend(),
                             [&](const QList<QVariant> &args) { return args.at(0).toModelIndex() == row; });
    };
    // Three changes, two reloads: not every one of these setters may reload the row by itself. A
    // new signal in any of them would raise the count and fail the check below.
    quickCleanup->setScanning(true);
    quickCleanup->setItemsSize(2'000'000);
    quickCleanup->setRemoving(true);
    EXPECT_EQ(reloadsOfRow(), 2);
    EXPECT_EQ(model->data(row, QVPellamySidebarModel::ScanningRole).toBool(), true);

    // A cleaner reports a removed item from a worker thread: the row is
    // reloaded on the main thread.
    reloads.clear();
    // The notification names no tool, so the row has to be found from the notification's name
    // alone.
    std::thread worker([] {
        tw::NotificationCenter::defaultCenter().postNotification(QStringLiteral("PluginQuickCleanupDidRemoveItem"));
    });
    // Joining ends the worker but does not deliver the reload. That needs the main thread's event
    // loop, which qWaitFor runs while it checks the count.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloadsOfRow() == 1; }, 5000));
}

TEST_F(ShellAppDelegate, QuitCommandAsksTheQuitQuestion)
{
    // Cancellable work halfway through counts as running, so the question is asked.
    state->progress = {/*cancellable=*/true, 0.5};
    auto delegate = makeDelegate();
    delegate->launch();
    state->calls.clear();

    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // OK
    // The menu command must take the same way as terminate: one question, then the saves, then the
    // end.
    delegate->mainWindow()->performMenuAction(QStringLiteral("quitPellamy:"));
    EXPECT_EQ(m_alerts.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->calls.contains(QStringLiteral("terminateApplication")); }, 5000));
    EXPECT_EQ(state->calls.first(), QStringLiteral("saveSettings"));
}

// Closing the main window is a quit request unless the status-menu helper
// can bring it back.
TEST_F(ShellAppDelegate, ClosingTheWindowAsksTheQuitQuestionWhileWorkRuns)
{
    state->progress = {/*cancellable=*/false, 0.0};
    auto delegate = makeDelegate();
    delegate->launch();
    ASSERT_TRUE(delegate->mainWindow()->isVisible());
    state->calls.clear();
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn); // Cancel
    // close returns false because the window refuses the close event. It has to stay open while
    // the question is on it, and the queued Cancel then leaves it there.
    EXPECT_FALSE(delegate->mainWindow()->close());
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    EXPECT_EQ(m_alerts.size(), 1);
    // The absence of a quit means something only after the answer has been handled; before that it
    // would hold in any case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->isQuitQuestionOpen(); }, 5000));
    EXPECT_FALSE(state->calls.contains(QStringLiteral("terminateApplication")));
}

TEST_F(ShellAppDelegate, ClosingTheWindowQuitsWhenNothingRuns)
{
    // The default progress is idle, so closing leads straight to the quit and no answer is queued.
    auto delegate = makeDelegate();
    delegate->launch();
    delegate->mainWindow()->close();
    EXPECT_EQ(state->calls.last(), QStringLiteral("terminateApplication"));
}

TEST_F(ShellAppDelegate, ClosingTheWindowHidesItWhenTheMenuHelperCanBringItBack)
{
    // The system tray is available by default, so both conditions for hiding are met: the helper
    // is enabled and it can be reached.
    state->menuApplicationEnabled = true;
    auto delegate = makeDelegate();
    delegate->launch();
    // This time the close is accepted, but it only hides the window. The delegate lives on and the
    // window can be shown again.
    EXPECT_TRUE(delegate->mainWindow()->close());
    EXPECT_FALSE(delegate->mainWindow()->isVisible());
    EXPECT_FALSE(state->calls.contains(QStringLiteral("terminateApplication")));
    delegate->applicationShouldHandleReopen();
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
}

// Without a system tray the helper cannot be reached: closing quits, asking
// first while work runs.
TEST_F(ShellAppDelegate, ClosingTheWindowQuitsWithoutASystemTray)
{
    state->menuApplicationEnabled = true;
    // With the helper enabled but out of reach, hiding would leave no way back to the window. This
    // one answer separates the case from the one before.
    state->systemTrayAvailable = false;
    state->progress = {/*cancellable=*/false, 0.0};
    auto delegate = makeDelegate();
    delegate->launch();
    // With OK the same close that Cancel refused must now end in termination.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // OK
    delegate->mainWindow()->close();
    EXPECT_EQ(m_alerts.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->calls.contains(QStringLiteral("terminateApplication")); }, 5000));
}

// A later launch's arguments bring the hidden window back on the tool they
// name, which receives them; without a known tool the window comes back as
// it was.
TEST_F(ShellAppDelegate, ReopenWithArgumentsShowsTheNamedTool)
{
    state->menuApplicationEnabled = true;
    auto delegate = makeDelegate();
    delegate->launch();
    // Closing hides the window only because the helper is enabled above; reopening starts from
    // that state.
    ASSERT_TRUE(delegate->mainWindow()->close());
    ASSERT_FALSE(delegate->mainWindow()->isVisible());
    // The list has the shape of a program's arguments, with the name first and the tool identifier
    // right behind -plugin.
    const QStringList arguments{QStringLiteral("Tidewell"), QStringLiteral("-plugin"),
                                kOPXQuickCleanupPluginIdentifier};
    // The return value is the identifier of the tool on screen after the call, not the one that
    // was asked for. The two agree here because the switch can be made at once.
    EXPECT_EQ(delegate->reopenWithArguments(arguments), kOPXQuickCleanupPluginIdentifier);
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    EXPECT_EQ(delegate->selectedPlugin()->identifier(), kOPXQuickCleanupPluginIdentifier);

    ASSERT_TRUE(delegate->mainWindow()->close());
    // "nope" names no tool, so the window returns with Quick Cleanup, the tool selected by the
    // call before, and that is what is reported.
    EXPECT_EQ(delegate->reopenWithArguments({QStringLiteral("Tidewell"), QStringLiteral("-plugin"), QStringLiteral("nope")}),
              kOPXQuickCleanupPluginIdentifier);
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
}

// A later launch while a sheet is open on the window (a removal's "remove
// all checked items?") brings the window forward and leaves the tool with
// the sheet on screen; the tool it names follows when the sheet has ended,
// whether the sheet is deleted or only hidden and kept.
TEST_F(ShellAppDelegate, ReopenWithASheetOpenSwitchesWhenTheSheetEnds)
{
    state->lastScanDate = clock.now(); // a plain launch: Status first
    // The last scan is as recent as the clock allows, so no reminder changes which tool the launch
    // shows.
    state->interval = 3600;
    auto delegate = makeDelegate();
    delegate->launch();
    ASSERT_EQ(delegate->selectedPlugin()->identifier(), kOPXStatusPluginIdentifier);

    auto *sheet = new OPXAlert;
    sheet->setMessageText(QStringLiteral("Are you sure you want to remove all checked items?"));
    sheet->addButtonWithTitle(QStringLiteral("Remove"));
    sheet->addButtonWithTitle(QStringLiteral("Cancel"));
    // Becomes null when the alert is deleted, so the waits and checks below can test it before
    // using it.
    QPointer<OPXAlert> open(sheet);
    int answered = 0;
    // The sheet does not open within this call, so it is waited for; reopening before it is
    // visible would not test the blocked case.
    OPXAlertPresenter::beginSheet(sheet, delegate->mainWindow(), [&](int) { ++answered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return open && open->isVisible(); }, 5000));

    const QStringList arguments{QStringLiteral("Tidewell"), QStringLiteral("-plugin"), kOPXQuickCleanupPluginIdentifier};
    // Quick Cleanup is asked for and Status is returned: the switch is put off, and the return
    // value tells the caller so.
    EXPECT_EQ(delegate->reopenWithArguments(arguments), kOPXStatusPluginIdentifier);
    // Gives a switch that was merely queued the chance to happen. Status after this means the
    // switch waits for the sheet, not just for the event loop.
    QApplication::processEvents();
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    EXPECT_EQ(delegate->selectedPlugin()->identifier(), kOPXStatusPluginIdentifier);
    ASSERT_TRUE(open && open->isVisible());
    EXPECT_EQ(open->parentWidget(), delegate->mainWindow());

    // The switch depends on the sheet ending, not on what was answered, so Cancel has to bring it
    // about as well.
    open->buttons().constLast()->click(); // Cancel
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->selectedPlugin()->identifier() == kOPXQuickCleanupPluginIdentifier; }, 5000));
    // The handler given to beginSheet must run exactly once; the waiting switch may neither
    // swallow the answer nor repeat it.
    EXPECT_EQ(answered, 1);

    // A sheet that is hidden and kept when it ends (Quick Cleanup's scan
    // settings): the named tool follows when it is hidden.
    auto *quickCleanup = qobject_cast<OPXQuickCleanupPluginViewController *>(delegate->selectedPlugin());
    ASSERT_TRUE(quickCleanup);
    auto *home = qobject_cast<OPXQuickCleanupHomeViewController *>(quickCleanup->currentScreen());
    ASSERT_TRUE(home);
    home->configure();
    // Tracks the settings window without owning it, which lets the end of the test tell a kept
    // window from a deleted one.
    QPointer<OPXQuickCleanupTunerWindowController> tuner(home->tuner());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tuner && tuner->isVisible(); }, 5000));
    // The case depends on this: the settings have to be modal, as a sheet is, for the reopen to
    // count them as open.
    ASSERT_NE(tuner->windowModality(), Qt::NonModal);
    // The same delay in the other direction: Status is asked for while Quick Cleanup holds the
    // sheet, so Quick Cleanup is returned.
    EXPECT_EQ(delegate->reopenWithArguments({QStringLiteral("Tidewell"), QStringLiteral("-plugin"), kOPXStatusPluginIdentifier}),
              kOPXQuickCleanupPluginIdentifier);
    QApplication::processEvents();
    EXPECT_EQ(delegate->selectedPlugin()->identifier(), kOPXQuickCleanupPluginIdentifier);
    ASSERT_TRUE(tuner && tuner->isVisible());

    // Saving hides the settings without destroying them, so the pending switch cannot depend on
    // the sheet's destruction.
    tuner->saveAction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->selectedPlugin()->identifier() == kOPXStatusPluginIdentifier; }, 5000))
        << "the tool named while the settings were open never followed";
    EXPECT_TRUE(tuner) << "the sheet is kept";
    EXPECT_FALSE(tuner->isVisible());
}

// A start builds the screens of the tool it shows and of no other; each tool
// opened for the first time afterwards makes its screens then and shows
// them: its page is on screen and every header shown has its title.
TEST_F(ShellAppDelegate, EachToolMakesItsScreensWhenFirstOpened)
{
    state->lastScanDate = clock.now(); // a plain launch: Status first
    state->interval = 3600;
    state->hasBattery = true;
    auto delegate = makeDelegate();
    // Taken before the launch and used to the end. The later loops look at the same tool objects,
    // so their views are compared before and after opening.
    const QList<OPXPluginViewController *> tools = delegate->pluginManager()->plugins();
    ASSERT_GE(tools.size(), 12);
    for (OPXPluginViewController *tool : tools)
        EXPECT_FALSE(tool->isViewLoaded()) << "made before the launch: " << tool->identifier().toStdString();

    // Default Apps walks the whole disk when shown; here it walks nothing.
    struct NoApplications : OPXApplicationsSearchEngineProtocol {
        void enumerate(const Visit &) override {}
    };
    // Has to happen before Default Apps is first shown, which the last loop does; the factory
    // makes a new empty engine each time it is asked.
    for (OPXPluginViewController *tool : tools) {
        if (auto *defaultApps = qobject_cast<QVDefaultAppPlugin *>(tool))
            defaultApps->setSearchEngineClass([](const QString &) { return std::make_unique<NoApplications>(); });
    }

    delegate->launch();
    QApplication::processEvents(); // nor do the first turns of the event loop
    ASSERT_NE(delegate->selectedPlugin(), nullptr);
    EXPECT_EQ(delegate->selectedPlugin()->identifier(), kOPXStatusPluginIdentifier);
    for (OPXPluginViewController *tool : tools) {
        SCOPED_TRACE(tool->identifier().toStdString());
        const bool shown = tool->identifier() == kOPXStatusPluginIdentifier;
        EXPECT_EQ(tool->isViewLoaded(), shown);
        if (!shown) {
            // Collects class names instead of a count, so a failure says which widgets were made
            // too early.
            QStringList made;
            for (QWidget *child : tool->findChildren<QWidget *>()) {
                // A boxed tool's frame is there from the start, empty until
                // a screen goes into it.
                if (child->objectName() == QLatin1String("box") && child->findChildren<QWidget *>().isEmpty())
                    continue;
                made << QString::fromLatin1(child->metaObject()->className());
            }
            EXPECT_EQ(made, QStringList{}) << "screens made at start-up";
        }
    }

    for (OPXPluginViewController *tool : tools) {
        SCOPED_TRACE(tool->identifier().toStdString());
        // Opens the tools one after another in the registry's order. Status is among them and
        // already has its view, so selecting it once more must work as well.
        delegate->selectPluginViewWithIdentifier(tool->identifier());
        QApplication::processEvents();
        // The same object as in the list, so opening a tool makes its screens but does not replace
        // the tool.
        EXPECT_EQ(delegate->selectedPlugin(), tool);
        EXPECT_TRUE(tool->isViewLoaded());
        EXPECT_TRUE(tool->isVisible());
        // Direct children only, because a screen is placed right inside its tool. It has to be
        // visible and have a size: a page left at zero by zero would be visible to Qt and still
        // show nothing.
        const QList<QWidget *> screens = tool->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(),
                                [](QWidget *screen) { return screen->isVisible() && !screen->size().isEmpty(); }))
            << "nothing of the tool is on screen";
        // Hidden headers are passed over, as they belong to pages that are not on screen.
        for (OPXHeaderView *header : tool->findChildren<OPXHeaderView *>()) {
            if (header->isVisible())
                EXPECT_FALSE(header->titleLabel()->text().isEmpty());
        }
        // The welcome page's title is read straight from its controller, so it is checked whether
        // or not a header is found above.
        if (auto *maintenance = qobject_cast<OPXMaintenancePlugin *>(tool))
            EXPECT_FALSE(maintenance->welcomeViewController()->titleLabel()->text().isEmpty());
    }
    // Opening the tools started their scans of the temporary home: they end
    // before the tools go.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::none_of(tools.begin(), tools.end(), [](auto *tool) { return tool->isScanning(); }); }, 30000));
}
