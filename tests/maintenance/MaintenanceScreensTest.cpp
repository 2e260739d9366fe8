// The Maintenance tool's screens, offscreen, over fake tasks, a fake
// running-applications service, a recording workspace and queued alert answers.
#include "MaintenanceTestSupport.h"
#include "TestPaths.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXMaintenanceNotifications.h"
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceProgressViewController.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceResultCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTasksViewController.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceWelcomeViewController.h"
#include "Classes/Plugins/Maintenance/ui/OPXOpenedApplicationsDialog.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "Platform/ServiceManagement/SystemJobs.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TreeBuilder.h"
#include "Platform/Foundation/Bundle.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXSpinner.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimeZone>

using namespace tw::test;

namespace {

tw::RunningApplication mail(qint64 pid = 4242)
{
    return {pid, QStringLiteral("/Applications/Mail.app/Contents/MacOS/Mail"), QStringLiteral("/Applications/Mail.app"),
            QStringLiteral("com.apple.mail")};
}

} // namespace

class MaintenanceScreensTest : public MaintenanceTest {
protected:
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        running = std::make_shared<tw::RunningApplicationsFake>();
        tw::RunningApplications::setShared(running);
        workspace = std::make_shared<tw::WorkspaceFake>();
        tw::Workspace::setShared(workspace);
        // The queued answers are static, so one left by an earlier test would answer this test's
        // first alert.
        OPXAlertPresenter::clearAnswers();
        // The machine stands in with every periodic job loaded.
        TreeBuilder machine(env().base() + QStringLiteral("/machine"));
        // On Linux this file holds the name of process 1, so the machine looks like one started by
        // systemd.
        machine.file(QStringLiteral("proc/1/comm"), "systemd\n");
        // Starting from the current roots changes proc alone. The etc root stays as it was and is
        // kept in m_etc for the test that removes a folder below it.
        tw::HardwareRoots roots = tw::HardwareRoots::current();
        roots.proc = machine.path(QStringLiteral("proc"));
        tw::HardwareRoots::setCurrent(roots);
        m_etc = roots.etc;
        // The query has three answers: true, false, and no value when the state cannot be found
        // out. Here it says true for whatever unit is asked about.
        tw::sm::setUnitActiveQuery([](const QString &) -> std::optional<bool> { return true; });
    }
    void TearDown() override
    {
        tw::sm::setUnitActiveQuery({});
        tw::HardwareRoots::reset();
        // An observer may hold a test's local variables by reference, so it must not stay
        // installed after the test body has returned.
        OPXOpenedApplicationsDialog::setPresentationObserver({});
        OPXAlertPresenter::clearAnswers();
        tw::Workspace::setShared(nullptr);
        tw::RunningApplications::setShared(nullptr);
        MaintenanceTest::TearDown();
    }

    // A run screen over fake tasks, shown offscreen.
    std::unique_ptr<OPXMaintenanceProgressViewController> runScreen(const QList<std::shared_ptr<FakeTask>> &tasks)
    {
        // The screen is shown but its run is not started: callers call performScan themselves,
        // after adding observers or checking the idle screen. The rows wrap the same task objects
        // the test holds, so calling finish() on the test's pointer moves the screen on.
        auto screen = std::make_unique<OPXMaintenanceProgressViewController>();
        QList<OPXTaskUIObject> rows;
        for (const auto &task : tasks)
            rows.append(OPXTaskUIObject::uiObjectWithTask(task));
        screen->useTasks(rows);
        screen->show();
        return screen;
    }

    std::shared_ptr<tw::RunningApplicationsFake> running;
    std::shared_ptr<tw::WorkspaceFake> workspace;
    QString m_etc;
};

TEST_F(MaintenanceScreensTest, FreshListSelectsPeriodicAndLaunchServicesAndFollowsTheScripts)
{
    // The product's English texts, plural forms included.
    tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
    // The guard also works when an ASSERT leaves the test early. Without it the English texts
    // would leak into tests that expect the bare template, such as "1 Tasks".
    const auto restoreBundle = qScopeGuard([] { tw::Bundle::setMainBundlePath(QString()); });
    OPXMaintenanceTasksViewController list;
    list.show();
    ASSERT_EQ(list.rows().size(), 5);
    QList<qint64> states;
    for (const OPXTaskUIObject &row : list.rows())
        states.append(row.selectionState());
    // The first two rows start switched on, which is where the label's "2 tasks" comes from.
    EXPECT_EQ(states, (QList<qint64>{1, 1, 0, 0, 0}));
    EXPECT_EQ(list.amountTasksLabel()->text(), QStringLiteral("2 tasks"));
    EXPECT_EQ(list.rows()[0].uiIdentifier, QStringLiteral("MaintenanceTasksScripts"));
    EXPECT_EQ(list.rows()[4].uiIdentifier, QStringLiteral("MaintenanceTasksDNS"));
    EXPECT_EQ(list.lastRunDateValueLabel()->text(), QStringLiteral("Unknown"));
    EXPECT_TRUE(list.additionalViewForTask(list.rows()[0].representedObject.get())) << "the panel is built at once";

    // All three scripts off: the task goes off and the count drops.
    auto *periodics = qobject_cast<OPXAllPeriodics *>(list.rows()[0].representedObject.get());
    // The cast gives null if the first row holds some other task, and the loop below would then go
    // through a null pointer.
    ASSERT_TRUE(periodics);
    for (OPXPeriodicUIObject *row : periodics->rows())
        row->setSelectionState(0);
    // The scripts were changed on the task's own rows, not through the list, so this shows that
    // the change travels up to the task's row and on to the label.
    EXPECT_EQ(list.rows()[0].selectionState(), 0);
    EXPECT_EQ(list.amountTasksLabel()->text(), QStringLiteral("1 task"));

    // Switching the task on switches its three scripts on.
    list.pluginStateChangedAction(0);
    EXPECT_EQ(list.rows()[0].selectionState(), 1);
    EXPECT_EQ(periodics->countOfSelectedSubtasks(), 3u);
    EXPECT_EQ(list.amountTasksLabel()->text(), QStringLiteral("2 tasks"));

    // Rows 0 and 1 are both on at this point, so flipping each once takes the count from 2 to 0,
    // and with nothing selected the run button is disabled.
    list.pluginStateChangedAction(0);
    list.pluginStateChangedAction(1);
    EXPECT_EQ(list.amountTasksLabel()->text(), QStringLiteral("0 tasks"));
    EXPECT_FALSE(list.runTasksButton()->isEnabled());
}

TEST_F(MaintenanceScreensTest, OnlyTheSwitchFrameTogglesARow)
{
    // In a cell 300 wide and 68 high, the 32 by 18 switch ends 25 short of the right edge, 300 -
    // 32 - 25 = 243, and is centred vertically, (68 - 18) / 2 = 25.
    EXPECT_EQ(OPXMaintenanceCell::frameForButtonInCellFrame(QRectF(0, 0, 300, 68)), QRectF(243, 25, 32, 18));

    OPXMaintenanceTasksViewController list;
    list.resize(900, 600);
    list.show();
    QTableView *table = list.tableView();
    const QRect cell = table->visualRect(table->model()->index(1, 0));
    // This point is 30 from the left edge at mid-height, so it is in the right row but far from
    // the switch.
    const QPoint title(30, cell.center().y());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(list.rows()[1].selectionState(), 1) << "a click on the title toggled the row";
    // The frame is worked out from the cell's real rectangle in viewport coordinates, so the click
    // lands in the switch whatever width the column was given.
    const QPoint inSwitch = OPXMaintenanceCell::frameForButtonInCellFrame(QRectF(cell)).center().toPoint();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, inSwitch);
    // Row 1 was on by default, so one click in the switch turns it off and leaves row 0 alone in
    // the count.
    EXPECT_EQ(list.rows()[1].selectionState(), 0);
    EXPECT_EQ(list.amountTasksLabel()->text(), QStringLiteral("1 Tasks")) << "the template, without the string table";
}

TEST_F(MaintenanceScreensTest, ARunShowsEachRowsStateTheBandAndTheOutcome)
{
    auto first = std::make_shared<FakeTask>(QStringLiteral("one"));
    auto mailLike = std::make_shared<FakeTask>(QStringLiteral("two"));
    // The task that cannot be cancelled sits in the middle, so the stop button has to go from
    // enabled to disabled and back again as the run passes over it.
    mailLike->m_cancelable = false;
    auto third = std::make_shared<FakeTask>(QStringLiteral("three"));
    auto screen = runScreen({first, mailLike, third});
    QList<bool> scanning;
    QObject observer;
    // Values are appended, not overwritten, so a notification sent twice would show up in the
    // comparison just as a wrong one would.
    tw::NotificationCenter::defaultCenter().addObserver(&observer, kOPXMaintenancePluginScaningStateNotification, nullptr,
                                                        [&](const tw::Notification &n) {
                                                            scanning.append(n.userInfo.value(kOPXMaintenanceScanningStateKey).toBool());
                                                        });
    EXPECT_EQ(screen->tableView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The first task is started inside this call and does not end until finish() is called, so the
    // running state can be checked without turning the event loop.
    screen->performScan();
    EXPECT_EQ(scanning, QList<bool>{true});
    EXPECT_EQ(screen->rows()[0].progressState, OPXTaskUIObject::Running);
    EXPECT_EQ(screen->rows()[1].progressState, OPXTaskUIObject::Pending);
    EXPECT_EQ(OPXMaintenanceResultCell::statusText(screen->rows()[1]), QStringLiteral("Pending..."));
    EXPECT_TRUE(screen->spinnerForTask(QStringLiteral("one"))->isVisible());
    EXPECT_TRUE(screen->stopTasksButton()->isEnabled());
    EXPECT_EQ(screen->stopTasksButton()->text(), QStringLiteral("Cancel all tasks"));

    first->finish();
    // The band shows ended tasks over the total, here one of three.
    EXPECT_DOUBLE_EQ(screen->progressView()->progress(), 1.0 / 3);
    EXPECT_EQ(OPXMaintenanceResultCell::statusImageName(screen->rows()[0]), QStringLiteral("GreenTick"));
    EXPECT_FALSE(screen->spinnerForTask(QStringLiteral("one"))->isVisible());
    EXPECT_FALSE(screen->stopTasksButton()->isEnabled()) << "a task that cannot be cancelled runs";

    mailLike->finish(tw::Error(QStringLiteral("OPXErrorDomain"), 26, QStringLiteral("file is not a database")));
    // A failed task moves the band on just as a successful one does, to two of three, and the run
    // goes on to the third task.
    EXPECT_DOUBLE_EQ(screen->progressView()->progress(), 2.0 / 3);
    EXPECT_EQ(OPXMaintenanceResultCell::statusText(screen->rows()[1]), QStringLiteral("Completed with error"));
    EXPECT_EQ(OPXMaintenanceResultCell::statusImageName(screen->rows()[1]), QStringLiteral("WarningRedCircle"));
    EXPECT_TRUE(screen->stopTasksButton()->isEnabled());

    third->finish();
    EXPECT_TRUE(screen->isFinished());
    EXPECT_EQ(scanning, (QList<bool>{true, false}));
    // The last task succeeded, so this text has to come from the second row's failure, kept until
    // the end of the run.
    EXPECT_EQ(screen->currentStateLabel()->text(), QStringLiteral("Error: file is not a database"))
        << "an earlier failure is not reported as done";
    EXPECT_EQ(screen->stopTasksButton()->text(), QStringLiteral("Continue"));

    // Without failure: "Done".
    auto a = std::make_shared<FakeTask>(QStringLiteral("a"), true);
    auto clean = runScreen({a});
    clean->performScan();
    EXPECT_EQ(clean->currentStateLabel()->text(), QStringLiteral("Done"));
}

// "Cancel all tasks" says that the running task goes on to its end, and the
// run ends saying the tasks after it did not run (not "Done").
TEST_F(MaintenanceScreensTest, CancelAllTasksSaysTheRunningTaskFinishes)
{
    auto first = std::make_shared<FakeTask>(QStringLiteral("one"));
    // With this set, a cancel does not end the fake; it stays running until finish() is called,
    // which gives the test time to read the label in between.
    first->m_runsToItsEnd = true;
    auto second = std::make_shared<FakeTask>(QStringLiteral("two"));
    auto screen = runScreen({first, second});
    screen->performScan();
    ASSERT_TRUE(screen->stopTasksButton()->isEnabled());
    screen->stopTasksButton()->click();
    // The click has asked for the cancel, but the screen must not count as finished while the
    // first task is still at work.
    EXPECT_FALSE(screen->isFinished());
    EXPECT_TRUE(screen->currentStateLabel()->text().contains(QStringLiteral("the running task finishes first")))
        << screen->currentStateLabel()->text().toStdString();
    // The first task ends without an error, yet the earlier cancel still holds: the second is not
    // started and the final text is not "Done".
    first->finish();
    EXPECT_TRUE(screen->isFinished());
    EXPECT_EQ(second->runs, 0);
    EXPECT_EQ(screen->currentStateLabel()->text(),
              QStringLiteral("Canceled: the tasks after the one that was running did not run."));
}

TEST_F(MaintenanceScreensTest, TheScrollerShowsAboveFourRows)
{
    QList<std::shared_ptr<FakeTask>> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.append(std::make_shared<FakeTask>(QStringLiteral("t%1").arg(i)));
    // The temporary screen lives to the end of this statement, long enough to read its policy. The
    // tasks stay in the list and are used again, with a fifth, for the next screen.
    EXPECT_EQ(runScreen(tasks)->tableView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    tasks.append(std::make_shared<FakeTask>(QStringLiteral("t4")));
    EXPECT_EQ(runScreen(tasks)->tableView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MaintenanceScreensTest, DialogIgnoreRunsWithMailOpenAndCloseAllRelaunchesAfterSuccess)
{
    running->setApplications({mail()});
    auto task = std::make_shared<FakeTask>(QStringLiteral("mail"), true);
    // The identifier matches the one of the application set as running above, and that match is
    // what brings up the dialog when the run starts.
    task->m_quitFirst = {QStringLiteral("com.apple.mail")};

    // "Ignore Related Items": the task runs with Mail open.
    QStringList listed;
    // The observer is called with the dialog that is being presented and answers it with a click,
    // so performScan can return without a user.
    OPXOpenedApplicationsDialog::setPresentationObserver([&](OPXOpenedApplicationsDialog *dialog) {
        for (const auto &application : dialog->applications())
            listed.append(application.bundleIdentifier);
        dialog->ignoreItemsButton()->click();
    });
    auto ignoring = runScreen({task});
    ignoring->performScan();
    EXPECT_EQ(listed, QStringList{QStringLiteral("com.apple.mail")});
    EXPECT_EQ(task->runs, 1);
    // Ignoring the dialog must not ask any application to quit.
    EXPECT_TRUE(running->terminateRequests().isEmpty());

    // "Close All" with relaunch: Mail quits, the dialog closes by itself,
    // and after the successful run Mail is started again.
    OPXOpenedApplicationsDialog::setPresentationObserver([](OPXOpenedApplicationsDialog *dialog) {
        dialog->relaunchCheckbox()->setChecked(true);
        dialog->closeAllButton()->click();
    });
    auto closing = runScreen({task});
    closing->performScan();
    // The id is the default one from mail(), so this shows which process was asked to quit.
    EXPECT_EQ(running->terminateRequests(), QList<qint64>{4242});
    // The same task object serves both screens, so its counter goes on from 1 to 2.
    EXPECT_EQ(task->runs, 2);
    ASSERT_EQ(workspace->launches().size(), 1);
    // The application is started by its bundle path, not by the executable inside it, and without
    // arguments.
    EXPECT_EQ(workspace->launches()[0].application, QStringLiteral("/Applications/Mail.app"));
    EXPECT_FALSE(workspace->launches()[0].arguments);

    // After a failed last task nothing is started again.
    running->setApplications({mail(4343)});
    auto failing = std::make_shared<FakeTask>(QStringLiteral("mail"), true, tw::Error(QStringLiteral("OPXErrorDomain"), 1));
    failing->m_quitFirst = {QStringLiteral("com.apple.mail")};
    auto failed = runScreen({failing});
    failed->performScan();
    // The one launch is still that of the successful run.
    EXPECT_EQ(workspace->launches().size(), 1);
}

TEST_F(MaintenanceScreensTest, AnApplicationThatStaysLeadsToTheAlertWhoseCancelDeclinesTheRun)
{
    running->setApplications({mail()});
    // The fake keeps its applications after a quit request, so "Close All" cannot empty the list
    // and the check that follows has to find Mail still open.
    running->setQuitsWhenAsked(false);
    auto first = std::make_shared<FakeTask>(QStringLiteral("mail"), true);
    first->m_quitFirst = {QStringLiteral("com.apple.mail")};
    // This task asks for nothing to be quit. It is here to show that "Cancel" declines the tasks
    // that follow as well as the one that needed Mail closed.
    auto second = std::make_shared<FakeTask>(QStringLiteral("other"), true);
    QString alertText;
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) { alertText = alert->messageText(); });
    // The alert appears inside performScan, so its answer has to be queued before that call.
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn); // "Cancel"
    OPXOpenedApplicationsDialog::setPresentationObserver([](OPXOpenedApplicationsDialog *dialog) {
        dialog->closeAllButton()->click();
    });
    auto screen = runScreen({first, second});
    screen->performScan(); // returns after the 5 s check and the alert
    // The observer writes to alertText by reference, so it is removed before that variable goes
    // away.
    OPXAlertPresenter::setObserver({});
    EXPECT_EQ(alertText, QStringLiteral("Couldn't close some applications from the list"));
    // Run counts do not go below zero, so a sum of 0 means that neither task was started.
    EXPECT_EQ(first->runs + second->runs, 0);
    for (const OPXTaskUIObject &row : screen->rows()) {
        EXPECT_EQ(OPXMaintenanceResultCell::statusText(row), QStringLiteral("Completed with error"));
        // Both rows carry the same code, the declined first task and the second one that was not
        // reached.
        EXPECT_EQ(row.completitionError->code, -3000);
    }
    EXPECT_EQ(screen->currentStateLabel()->text(), QStringLiteral("Error: Canceled by user"));
    EXPECT_TRUE(workspace->launches().isEmpty());
}

TEST_F(MaintenanceScreensTest, TheToolFollowsItsRunsWithTheScanningFlag)
{
    OPXMaintenancePlugin plugin;
    plugin.resize(900, 600);
    plugin.show();
    OPXMaintenanceWelcomeViewController *welcome = plugin.welcomeViewController();
    EXPECT_GE(welcome->nextButton()->width(), OPXMaintenanceWelcomeViewController::kMinimumButtonWidth);
    // A description of three lines or more, as the English one is.
    welcome->descriptionLabel()->setText(QString(QStringLiteral("Run the system's own maintenance jobs. ")).repeated(8));
    for (const QSize size : {QSize(900, 600), QSize(1180, 700), QSize(640, 600)}) {
        plugin.resize(size);
        // The new size reaches the labels through layout events, which have to be handled before
        // anything is measured.
        QCoreApplication::processEvents();
        QLabel *description = welcome->descriptionLabel();
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // smaller height would cut off its last lines.
        EXPECT_GE(description->height(), description->heightForWidth(description->width()))
            << "the description is whole at " << size.width() << " wide";
        EXPECT_LE(description->width(), description->maximumWidth());
    }
    welcome->nextButton()->click();
    OPXMaintenanceTasksViewController *list = welcome->tasksViewController();
    // The task list is read after the first click on the button, and the later checks need it to
    // exist.
    ASSERT_TRUE(list);
    EXPECT_EQ(plugin.navigationController()->view(), list);
    list->backAction();
    welcome->nextButton()->click();
    EXPECT_EQ(welcome->tasksViewController(), list) << "the list is made once";

    OPXMaintenanceProgressViewController *screen = nullptr;
    // The run screen is made by the list, so the signal is the way to get hold of it. It arrives
    // during startSelectedTasksAction, which is why the pointer can be checked right after that
    // call.
    QObject::connect(list, &OPXMaintenanceTasksViewController::runScreenPushed, list,
                     [&](OPXMaintenanceProgressViewController *pushed) { screen = pushed; });
    list->startSelectedTasksAction();
    ASSERT_TRUE(screen);
    EXPECT_EQ(plugin.navigationController()->view(), screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plugin.isScanning(); }, 3000)) << "performScan 0.3 s later";
    // Calls are recorded and stay open until finish(), so a single entry shows that the next
    // command waits for the one before.
    ASSERT_EQ(executor.calls.size(), 1);
    EXPECT_EQ(executor.calls[0].path, QStringLiteral("/usr/sbin/periodic"));
    // The scripts run once per selected period, then the next task starts.
    qsizetype next = 0;
    while (next < executor.calls.size() && executor.calls[next].path == QStringLiteral("/usr/sbin/periodic"))
        executor.finish(next++);
    EXPECT_GE(next, 1);
    ASSERT_EQ(executor.calls.size(), next + 1);
    // This ends the second selected task, the last of the run.
    executor.finish(next);
    EXPECT_TRUE(screen->isFinished());
    // The plugin's flag is waited for with the event loop turning, while the screen's own finished
    // state was checked directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plugin.isScanning(); }, 3000));
    EXPECT_TRUE(list->rows()[0].lastRunnedDate().isValid());
    screen->stopTasksButton()->click(); // "Continue"
    EXPECT_EQ(plugin.navigationController()->view(), list);
}

// A machine without /etc/cron.monthly: the monthly scripts are left out of
// the run, and once the other periods ran the list shows that run's date.
TEST_F(MaintenanceScreensTest, ARunWhosePeriodsAllRanShowsItsDateOnTheList)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    // The etc root belongs to the test's machine, and the folder has to go before the plugin is
    // built and the run looks for it.
    QDir(m_etc + QStringLiteral("/cron.monthly")).removeRecursively();
    // Its scheduler cannot be asked: every job counts as loaded, and the
    // monthly scripts stay offered.
    tw::sm::setUnitActiveQuery([](const QString &) -> std::optional<bool> { return std::nullopt; });
    OPXMaintenancePlugin plugin;
    plugin.resize(900, 600);
    plugin.show();
    plugin.welcomeViewController()->nextButton()->click();
    OPXMaintenanceTasksViewController *list = plugin.welcomeViewController()->tasksViewController();
    ASSERT_TRUE(list);
    // Row 1 was on by default, so this flips it off and leaves one selected task.
    list->pluginStateChangedAction(1); // the scripts alone
    // The date label describes the selected row, so the scripts' row is selected before the label
    // is read.
    list->tableView()->selectRow(0);
    ASSERT_EQ(list->selectedTasks().size(), 1);
    EXPECT_EQ(list->lastRunDateValueLabel()->text(), QStringLiteral("Unknown"));
    OPXMaintenanceProgressViewController *screen = nullptr;
    QObject::connect(list, &OPXMaintenanceTasksViewController::runScreenPushed, list,
                     [&](OPXMaintenanceProgressViewController *pushed) { screen = pushed; });
    list->startSelectedTasksAction();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plugin.isScanning(); }, 3000));

    // Each period answered as this machine would: run-parts cannot open a
    // folder that is not there.
    QStringList sent;
    // Finishing a call may append another, which is why the size is read on each pass. The limit
    // of 10 ends the loop if a run kept asking for more.
    for (qsizetype i = 0; i < executor.calls.size() && i < 10; ++i) {
        sent += executor.calls[i].arguments;
        // If the monthly period were sent, it would get the error run-parts gives; the comparison
        // after the loop expects that it was not sent.
        const bool missing = executor.calls[i].arguments == QStringList{QStringLiteral("monthly")};
        executor.finish(i, missing ? tw::OptionalError(tw::Error(QStringLiteral("LUNFileSystemHelperErrorDomain"), 1,
                                                                 QStringLiteral("run-parts: failed to open directory "
                                                                                "/etc/cron.monthly: No such file or directory")))
                                   : std::nullopt);
    }
    ASSERT_TRUE(screen->isFinished());
    // The arguments of each call are joined into one list, so this checks the periods and their
    // order together.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("daily"), QStringLiteral("weekly")}));
    EXPECT_EQ(OPXMaintenanceResultCell::statusImageName(screen->rows()[0]), QStringLiteral("GreenTick"));
    // The row has the tick of a success, and its text still tells the user which period was left
    // out.
    EXPECT_TRUE(OPXMaintenanceResultCell::statusText(screen->rows()[0]).contains(QStringLiteral("Monthly skipped")))
        << qPrintable(OPXMaintenanceResultCell::statusText(screen->rows()[0]));
    EXPECT_EQ(screen->currentStateLabel()->text(), QStringLiteral("Done"));
    screen->stopTasksButton()->click(); // "Continue"
    ASSERT_EQ(plugin.navigationController()->view(), list);
    // The clock has not moved since the run, so it still gives the run's time. The label shows it
    // in local time and in the locale's short format, so the expected text is built the same way
    // and holds in whatever zone the test runs.
    EXPECT_EQ(list->lastRunDateValueLabel()->text(), QLocale().toString(clock.now().toLocalTime(), QLocale::ShortFormat));
}

TEST_F(MaintenanceScreensTest, OnePageAtATime)
{
    OPXMaintenancePlugin plugin;
    plugin.resize(900, 600);
    plugin.show();
    OPXMaintenanceWelcomeViewController *welcome = plugin.welcomeViewController();
    OPXMaintenanceProgressViewController *screen = nullptr;
    // The pages of the tool that the user can see, welcome first.
    const auto shown = [&] {
        QList<QWidget *> pages;
        for (QWidget *page : {static_cast<QWidget *>(welcome), static_cast<QWidget *>(welcome->tasksViewController()),
                              static_cast<QWidget *>(screen)}) {
            if (page && page->isVisible() && page->window() == plugin.window())
                pages.append(page);
        }
        return pages;
    };
    EXPECT_EQ(shown(), QList<QWidget *>{welcome});

    welcome->nextButton()->click();
    OPXMaintenanceTasksViewController *list = welcome->tasksViewController();
    ASSERT_TRUE(list);
    // Comparing the whole list checks two things at once: that the task list is visible and that
    // the welcome page is not.
    EXPECT_EQ(shown(), QList<QWidget *>{list});
    EXPECT_FALSE(welcome->titleLabel()->isVisible());
    EXPECT_FALSE(welcome->nextButton()->isVisible()) << "\"Choose tasks\" is not drawn beside the task details";
    EXPECT_EQ(list->geometry(), plugin.rect());

    QObject::connect(list, &OPXMaintenanceTasksViewController::runScreenPushed, list,
                     [&](OPXMaintenanceProgressViewController *pushed) { screen = pushed; });
    list->startSelectedTasksAction();
    ASSERT_TRUE(screen);
    EXPECT_EQ(shown(), QList<QWidget *>{screen});
    ASSERT_TRUE(QTest::qWaitFor([&] { return plugin.isScanning(); }, 3000));
    // Every command the run asks for is answered, one after another.
    for (qsizetype answered = 0; answered < executor.calls.size() && answered < 20; ++answered)
        executor.finish(answered);
    ASSERT_TRUE(screen->isFinished());
    screen->stopTasksButton()->click(); // "Continue"
    // The run screen has been left, and shown() would call methods on any pointer that is not
    // null, so the pointer is dropped first.
    screen = nullptr;
    EXPECT_EQ(shown(), QList<QWidget *>{list});

    list->backAction();
    EXPECT_EQ(shown(), QList<QWidget *>{welcome});
    EXPECT_TRUE(welcome->nextButton()->isVisible());
}
