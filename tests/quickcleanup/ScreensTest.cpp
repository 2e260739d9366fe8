// The Quick Cleanup tool and its screens: the road home -> progress ->
// results -> home, the command line, removal and its recovered space, and the
// customise-scan sheet.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupTreeController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupProgressViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupDetailedResultsWindowController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupTunerWindowController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXResultsContextMenu.h"
#include "core/ui/Lists/OPXTableMenu.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Desktop/UserNotifications.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"

#include <QCheckBox>

#include <QTableWidget>
#include "tests/core/HelperClientTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "Platform/XPC/XPCConnection.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

using tw::test::waitFor;

// Drives the tool through its screens against a temporary home that holds two cache entries and
// one log. The fixture stores which cleaners are enabled, builds the tool from that, and moves
// between screens by clicking the real buttons and waiting on the event loop. The helper check,
// the notification centre and the alert answers are process-wide hooks, so they are replaced
// before a test and put back after it. A later fixture swaps the stubbed helper check for the real
// one and lets a local service stand in for the helper. The two identifiers below name the
// cleaners that most of the expected sizes and counts rest on.
const QString kCaches = QStringLiteral("55xx00xx55");
const QString kLogs = QStringLiteral("66xx00xx66");

// Shared state is the tool itself, the error the stubbed helper check answers with, and the texts
// of the alerts shown. A test calls makeTool() before it asks for a screen, since screen() reads
// the tool without checking for null.
class QuickCleanupScreens : public tw::test::QuickCleanupTest {
protected:
    // The base fixture goes first because the files below are created in the home it provides. The
    // hooks are in place before a test builds its tool.
    void SetUp() override
    {
        QuickCleanupTest::SetUp();
        tw::UserNotificationCenter::setDefaultCenter(&notifications);
        // The stub reads helperError when it is called, not when it is installed, so a test can
        // scan with a passing check and then set an error just before the removal.
        OPXQuickCleanupResultsViewController::setHelperCheck(
            [this](std::function<void(const tw::OptionalError &)> done) { done(helperError); });
        // Answers queued by an earlier test but never used would otherwise be given to this test's
        // first alert.
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) { alerts.append(alert->messageText()); });
        // Something for the caches and logs cleaners to find.
        home().fileOfSize(QStringLiteral("Library/Caches/com.example.A/data"), 3000);
        // A plain file directly in Caches, while com.example.A is a folder with a file in it: the
        // caches cleaner lists both as one item, so the caches come to 2 items and 5000 bytes.
        home().fileOfSize(QStringLiteral("Library/Caches/com.example.B"), 2000);
        home().fileOfSize(QStringLiteral("Library/Logs/app.log"), 500);
    }
    // The tool goes first, while the hooks and the fake notification centre its screens may still
    // use are alive. The hooks are cleared next because they capture this fixture or point into
    // it.
    void TearDown() override
    {
        tool.reset();
        OPXAlertPresenter::setObserver({});
        OPXQuickCleanupResultsViewController::setHelperCheck({});
        tw::UserNotificationCenter::setDefaultCenter(nullptr);
        QuickCleanupTest::TearDown();
    }

    // Writes the enabled set before constructing the tool, which takes its cleaners from it. Just
    // the caches and logs identifiers are written; any other name in the argument is ignored, so a
    // test that needs another cleaner must store the set itself and build the tool again.
    OPXQuickCleanupPluginViewController &makeTool(const QStringList &enabled)
    {
        defaults().setObject(OPXQuickCleanupManager::kEnabledCleanersKey,
                             QVariantMap{{kCaches, enabled.contains(kCaches) ? 1 : 0},
                                         {kLogs, enabled.contains(kLogs) ? 1 : 0}});
        tool = std::make_unique<OPXQuickCleanupPluginViewController>();
        tool->loadViewIfNeeded();
        return *tool;
    }
    // Answers null when the tool shows another kind of screen, which is how the tests both
    // identify the current screen and wait for the next one.
    template <class Screen>
    Screen *screen() const
    {
        return qobject_cast<Screen *>(tool->currentScreen());
    }
    // Runs a scan from the home screen to the results.
    OPXQuickCleanupResultsViewController *scanToResults()
    {
        // The tool must be showing its home screen here, as the result of the cast is used without
        // a check. The progress screen is expected straight after the click, with no turn of the
        // event loop between.
        screen<OPXQuickCleanupHomeViewController>()->scanButton()->click();
        EXPECT_NE(screen<OPXQuickCleanupProgressViewController>(), nullptr);
        EXPECT_TRUE(waitFor([this] { return screen<OPXQuickCleanupResultsViewController>() != nullptr; }));
        // Null when the wait ran out. A function that returns a value cannot use the ASSERT
        // macros, so the callers assert on the pointer before using it.
        return screen<OPXQuickCleanupResultsViewController>();
    }

    tw::FakeUserNotificationCenter notifications;
    tw::OptionalError helperError;
    QStringList alerts;
    std::unique_ptr<OPXQuickCleanupPluginViewController> tool;
};

// Follows one scan through the whole round trip and checks what is stored on the way: the scan
// date at the start, the total at the end, and the dropped items once the user goes back.
TEST_F(QuickCleanupScreens, HomeProgressResultsAndBackHome)
{
    OPXQuickCleanupPluginViewController &qc = makeTool({kCaches, kLogs});
    auto *home = screen<OPXQuickCleanupHomeViewController>();
    ASSERT_NE(home, nullptr);
    // With no scan date stored yet the label ends in dashes; the last line of the test expects
    // them to be gone.
    EXPECT_TRUE(home->scanLabel()->stringValue().endsWith(QStringLiteral("--")));
    QSignalSpy scanning(&qc, &OPXPluginViewController::scanningChanged);

    home->scanButton()->click();
    auto *progress = screen<OPXQuickCleanupProgressViewController>();
    ASSERT_NE(progress, nullptr);
    // The date is stored when the scan starts, so it is already valid while the progress screen is
    // up.
    EXPECT_TRUE(OPXQuickCleanupPreferences::lastScanDate().isValid());
    EXPECT_EQ(progress->plugins().size(), 2);
    EXPECT_EQ(progress->tableView()->rowCount(), 2);
    EXPECT_TRUE(progress->infoString().endsWith(QStringLiteral(" out of 2 item(s) completed")));

    ASSERT_TRUE(waitFor([this] { return screen<OPXQuickCleanupResultsViewController>() != nullptr; }));
    EXPECT_FALSE(qc.isScanning());
    // At least one change to scanning and one back. The lower bound leaves room for further
    // signals in between.
    EXPECT_GE(scanning.count(), 2);
    // The end of the scan is announced and its total kept.
    ASSERT_EQ(notifications.delivered.size(), 1);
    EXPECT_EQ(notifications.delivered.first().title, QStringLiteral("Quick Cleanup"));
    // 3000 + 2000 from the caches and 500 from the logs.
    EXPECT_EQ(OPXQuickCleanupPreferences::lastScanResult(), 5500u);

    auto *results = screen<OPXQuickCleanupResultsViewController>();
    const QList<OPXQuickCleanupNode::Ptr> groups = results->treeController()->groupNodes();
    ASSERT_EQ(groups.size(), 2);
    // The caches hold 5000 bytes against 500 for the logs, so they lead the list.
    EXPECT_EQ(groups.first()->title(), qc.QCManager()->pluginWithIdentifier(kCaches)->name()); // largest first
    EXPECT_EQ(groups.first()->children().size(), 2);
    EXPECT_TRUE(results->removeButtonBottom()->isEnabled());

    // Going back drops what the scan found, so the manager holds no items when the home screen
    // returns.
    results->backButton()->click();
    auto *again = screen<OPXQuickCleanupHomeViewController>();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(qc.QCManager()->containsItems());
    EXPECT_FALSE(again->scanLabel()->stringValue().endsWith(QStringLiteral("--")));
}

// The same entry point is called twice, first without cleaner identifiers and then with them, to
// separate merely opening the tool from starting a scan.
TEST_F(QuickCleanupScreens, CommandLineScansExactlyTheNamedCleaners)
{
    // The stored set says caches only; the command line names logs and caches.
    OPXQuickCleanupPluginViewController &qc = makeTool({kCaches});
    // Nothing follows the value of -plugin, so the tool stays on its home screen and no scan date
    // is stored.
    qc.handleCommandLineArguments({QStringLiteral("/Tidewell"), QStringLiteral("-plugin"), QStringLiteral("63re80xj53")});
    EXPECT_NE(screen<OPXQuickCleanupHomeViewController>(), nullptr);
    EXPECT_FALSE(OPXQuickCleanupPreferences::lastScanDate().isValid());

    // The named cleaners replace the stored set for this scan, which turns the logs on although
    // the defaults have them off. The unknown last word is skipped and does not stop the scan.
    qc.handleCommandLineArguments({QStringLiteral("/Tidewell"), QStringLiteral("-plugin"),
                                   QStringLiteral("63re80xj53"), kCaches, kLogs, QStringLiteral("nonsense")});
    QStringList enabled;
    for (OPXQuickCleanupPlugin *plugin : qc.QCManager()->enabledPlugins())
        enabled.append(plugin->identifier());
    EXPECT_EQ(enabled, (QStringList{kCaches, kLogs}));
    EXPECT_NE(screen<OPXQuickCleanupProgressViewController>(), nullptr);
    EXPECT_TRUE(OPXQuickCleanupPreferences::lastScanDate().isValid());
    ASSERT_TRUE(waitFor([this] { return screen<OPXQuickCleanupResultsViewController>() != nullptr; }));
    EXPECT_EQ(screen<OPXQuickCleanupResultsViewController>()->treeController()->countGroupNodes(), 2u);
}

// One of three removals fails, which separates the count of finished items from the count of
// removed ones, and the bytes found from the bytes recovered.
TEST_F(QuickCleanupScreens, RemovalCountsOnlyWhatWasRemoved)
{
    // Takes the place of the real removal and records what is asked of it. It is created before
    // the tool and lives to the end of the test, so no removal here reaches the helper.
    tw::test::FakeRemovalRequests requests;
    makeTool({kCaches, kLogs});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    // A leftover from an earlier run. It must read 0 once the removal starts, or the old 777 would
    // be added to the new total.
    OPXQuickCleanupPreferences::setSpaceRecovered(777);
    const QString failing = env().home() + QStringLiteral("/Library/Caches/com.example.B");
    requests.failingPaths.insert(failing);

    results->removeButtonBottom()->click(); // "Clean Now" removes without a question
    // The start is awaited before the end: isRemoving() is also false before a removal begins, so
    // waiting for the end alone could succeed at once and check an untouched list.
    ASSERT_TRUE(waitFor([results] { return results->isRemoving(); }));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(results->progressTotal(), 3u);
    EXPECT_EQ(OPXQuickCleanupPreferences::spaceRecovered(), 0u);
    ASSERT_TRUE(waitFor([results] { return !results->isRemoving(); }));

    // The failed item counts as dealt with, so progress reaches 3 of 3 although 2 items were
    // removed.
    EXPECT_EQ(results->progressCompleted(), 3u);
    // 3000 + 500 removed; the failed 2000 stays listed and is not counted.
    EXPECT_EQ(OPXQuickCleanupPreferences::spaceRecovered(), 3500u);
    OPXQuickCleanupTreeController *tree = results->treeController();
    EXPECT_EQ(tree->countLeafNodes(), 1u);
    EXPECT_TRUE(tree->indexPathWithPath(failing).isValid());
    // Backups were switched on for the caches and logs cleaners.
    EXPECT_EQ(requests.unitOwners.size(), 2);
    // The emptied logs cleaner leaves the list; the caches keep the failed item.
    ASSERT_EQ(tree->groupNodes().size(), 1);
    EXPECT_EQ(tree->groupNodes().first()->children().size(), 1);
    // The header and the band say what was done, then the band slides out.
    const QString result = results->resultText();
    // The arguments are 2 items removed, 3500 bytes recovered and 2 items kept in a restore point.
    // With as many in the restore point as were removed, the text has no sentence about items gone
    // for good.
    EXPECT_EQ(result, OPXQuickCleanupResultsViewController::resultTextFor(2, 3500, 2, false));
    EXPECT_TRUE(result.startsWith(QStringLiteral("2 items removed. Amount of hard disk space recovered: 3.5 "))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("restore point"))) << result.toStdString();
    EXPECT_EQ(results->titleView()->info(), result);
    // The scan's subtitle gives way to the cleaners that removed something.
    const QString cleaned = results->titleView()->subtitle();
    EXPECT_TRUE(cleaned.startsWith(QStringLiteral("Clean-up has completed: "))) << cleaned.toStdString();
    for (OPXQuickCleanupPlugin *cleaner : results->QCManager()->enabledPlugins())
        EXPECT_TRUE(cleaned.contains(cleaner->name())) << cleaned.toStdString();
    EXPECT_EQ(results->progressView()->info(), result);
    EXPECT_FALSE(results->progressView()->isHidden());
    // The band stays up for kResultShownMs before it hides, so the wait allows that time and 3
    // seconds more.
    ASSERT_TRUE(waitFor([results] { return results->progressView()->isHidden(); },
                        OPXQuickCleanupResultsViewController::kResultShownMs + 3000));
    // One item removed and none in a restore point leaves 1 - 0 = 1 removed for good, which the
    // closing sentence states even though no bytes were recovered.
    EXPECT_EQ(OPXQuickCleanupResultsViewController::resultTextFor(1, 0, 0, false),
              QStringLiteral("1 item removed. Amount of hard disk space recovered: ") +
                  LUNByteCountFormatter::stringFromByteCount(0, 0)
                  + QStringLiteral(". Items removed for good, in no restore point: 1."));
}

// A cache folder the remover left whole (a file in it changed since the
// scan, so the move into the restore point took none of it) keeps its row,
// unchecked as its item now is, and its cleaner's box follows; the closing
// text names the folder, with what in it kept it, and counts only what went.
TEST_F(QuickCleanupScreens, AFolderLeftWholeKeepsItsRowUncheckedAndIsNamedAsTheFolder)
{
    // Gives the removal of one folder a prepared outcome; the paths without one are removed as
    // usual.
    tw::test::FakeRemovalRequests requests;
    makeTool({kCaches, kLogs});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    const QString folder = env().home() + QStringLiteral("/Library/Caches/com.example.A");
    tw::RemovalOutcome outcome;
    // The entry that was kept is the file inside, while the outcome is stored under the folder,
    // the path the results list. The closing text needs both: the folder as what stayed and the
    // file as the reason.
    outcome.keep(folder + QStringLiteral("/data"), tw::EntryVerdict::Changed);
    outcome.refused = true;
    requests.outcomes.insert(folder, outcome);

    results->removeButtonBottom()->click();
    ASSERT_TRUE(waitFor([results] { return results->isRemoving(); }));
    ASSERT_TRUE(waitFor([results] { return !results->isRemoving(); }));

    OPXQuickCleanupTreeController *tree = results->treeController();
    const QModelIndex row = tree->indexPathWithPath(folder);
    ASSERT_TRUE(row.isValid());
    // The row stays in the list, but a mark left on it would send the folder again with the next
    // removal.
    EXPECT_EQ(tree->nodeForIndex(row)->checkState(), 0) << "the folder that stayed is shown checked";
    EXPECT_EQ(tree->countLeafNodes(), 1u);
    ASSERT_EQ(tree->groupNodes().size(), 1);
    EXPECT_EQ(tree->groupNodes().first()->checkState(), 0) << "its cleaner is shown checked";
    // Without the 3000 bytes of the folder, 2000 + 500 = 2500 remain for the 2 items that went,
    // both in a restore point. The sentence about what stayed is appended to the usual text.
    EXPECT_EQ(results->resultText(),
              OPXQuickCleanupResultsViewController::resultTextFor(2, 2500, 2, false)
                  + QStringLiteral(" Stayed: “%1” (whole, for what it holds: “%1/data” (changed since the scan)).")
                        .arg(folder));
    EXPECT_EQ(results->titleView()->info(), results->resultText());
}

TEST_F(QuickCleanupScreens, ContextMenuActsOnTheClickedOrSelectedRowsFiles)
{
    makeTool({kCaches, kLogs});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    OPXQuickCleanupTreeController *tree = results->treeController();
    const QString cacheA = env().homePath(QStringLiteral("Library/Caches/com.example.A"));
    const QString cacheB = env().homePath(QStringLiteral("Library/Caches/com.example.B"));
    const QString log = env().homePath(QStringLiteral("Library/Logs/app.log"));
    const QModelIndex leafA = tree->indexPathWithPath(cacheA);
    const QModelIndex leafLog = tree->indexPathWithPath(log);
    ASSERT_TRUE(leafA.isValid());
    ASSERT_TRUE(leafLog.isValid());
    // A leaf's parent index is its cleaner's row, which spares the test from relying on the order
    // of the groups.
    const QModelIndex cachesGroup = leafA.parent();

    OPXResultsContextMenu *menu = results->contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(results->tableView()->contextMenuPolicy(), Qt::CustomContextMenu);
    // prepareForClick() has to come first, since it fixes the rows that the following query
    // answers for. The paths are sorted so that the comparisons do not depend on selection order.
    const auto pathsFor = [menu](const QModelIndex &clicked) {
        menu->prepareForClick(clicked);
        QStringList paths = menu->pathsForMenuController(menu->controller());
        paths.sort();
        return paths;
    };

    // Nothing selected: the clicked row; a cleaner's row stands for its items.
    EXPECT_EQ(pathsFor(leafLog), QStringList{log});
    EXPECT_EQ(pathsFor(cachesGroup), (QStringList{cacheA, cacheB}));
    EXPECT_TRUE(pathsFor(QModelIndex()).isEmpty());

    // A click on a selected row acts on the whole selection; a click beside
    // it on the clicked row alone; outside the rows on the selection.
    QItemSelectionModel *selection = results->tableView()->selectionModel();
    // Two rows from different cleaners are selected, so the combined answer cannot be mistaken for
    // that of a single group.
    selection->select(leafA, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(leafLog, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(pathsFor(leafA), (QStringList{cacheA, log}));
    // The clicked row is not part of the selection, so the two selected rows are left out of the
    // answer.
    EXPECT_EQ(pathsFor(tree->indexPathWithPath(cacheB)), QStringList{cacheB});
    EXPECT_EQ(pathsFor(QModelIndex()), (QStringList{cacheA, log}));

    // The menu's commands follow those paths.
    pathsFor(tree->indexPathWithPath(cacheB));
    EXPECT_TRUE(menu->controller()->validateMenuItem(menu->menu()->revealAction()));
    EXPECT_EQ(menu->controller()->paths(), QStringList{cacheB});

    // The details sheet: the clicked row's file, nothing outside the rows.
    results->showDetails(cachesGroup.row());
    OPXQuickCleanupDetailedResultsWindowController *details = results->detailedResults();
    ASSERT_NE(details, nullptr);
    OPXResultsContextMenu *detailsMenu = details->contextMenu();
    ASSERT_NE(detailsMenu, nullptr);
    const QModelIndex firstRow = details->tableView()->model()->index(0, 1);
    detailsMenu->prepareForClick(firstRow);
    EXPECT_EQ(detailsMenu->pathsForMenuController(detailsMenu->controller()),
              QStringList{details->arrangedObjects().first()->path()});
    detailsMenu->prepareForClick(QModelIndex());
    EXPECT_TRUE(detailsMenu->pathsForMenuController(detailsMenu->controller()).isEmpty());
}

// Asks the question twice, cancelling each time, with the suppression box first clear and then
// ticked. The second pass leaves the question switched off, and the final part depends on that.
TEST_F(QuickCleanupScreens, TheRemovalQuestionAsksUntilItIsSuppressed)
{
    tw::test::FakeRemovalRequests requests;
    makeTool({kCaches, kLogs});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    const QString question = QStringLiteral("Are you sure you want to remove all checked items?");
    bool suppress = false;
    // Replaces the fixture's observer but still records the texts. The box is set while the alert
    // is being shown, before its answer is acted on, as a user would tick it before pressing a
    // button.
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) {
        alerts.append(alert->messageText());
        EXPECT_TRUE(alert->showsSuppressionButton());
        alert->checkBox()->setChecked(suppress);
    });

    struct Row {
        const char *name;
        bool suppress;
        int answer;
        bool removes, promptsAfterwards;
    };
    // Both rows cancel. They show that ticking the box is remembered even when the user declines
    // the removal.
    const Row rows[] = {
        {"cancelled", false, OPXAlertSecondButtonReturn, false, true},
        {"cancelled, never ask again", true, OPXAlertSecondButtonReturn, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Restored for each row, since a suppressed question would otherwise stay suppressed for
        // the rows after it.
        OPXQuickCleanupPreferences::setShouldPrompt(true);
        alerts.clear();
        suppress = row.suppress;
        // Queued before the question is raised, so the alert finds its answer waiting and the test
        // never blocks on a person.
        OPXAlertPresenter::pushNextAnswer(row.answer);
        results->removeWithConfirmation();
        EXPECT_EQ(alerts, QStringList{question});
        EXPECT_FALSE(results->removeButtonBottom()->isEnabled()); // while the question is open
        // The answer is taken on a later turn of the event loop, which is why the button could
        // still be seen disabled above. An empty queue shows it was taken; the extra turn lets its
        // effects arrive.
        ASSERT_TRUE(waitFor([] { return OPXAlertPresenter::queuedAnswerCount() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(results->isRemoving());
        EXPECT_TRUE(results->removeButtonBottom()->isEnabled());
        EXPECT_EQ(OPXQuickCleanupPreferences::shouldPrompt(), row.promptsAfterwards);
    }
    QCoreApplication::processEvents();
    // Neither cancelled question may have sent anything to be removed.
    EXPECT_TRUE(requests.requests.isEmpty());

    // Suppressed: the removal goes ahead without a question.
    alerts.clear();
    // The stored preference is now off, left so by the second row, so the same call starts
    // removing at once.
    results->removeWithConfirmation();
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(waitFor([results] { return results->isRemoving(); }));
    ASSERT_TRUE(waitFor([results] { return !results->isRemoving(); }));
    EXPECT_EQ(results->treeController()->countLeafNodes(), 0u);
}

// Covers two scans in which waiting for cleaners to report their end would wait for ever: one with
// no cleaners, and one whose cleaners are stopped before their turn.
TEST_F(QuickCleanupScreens, AScanEndsEvenWhenNoCleanerAnnouncesItsStop)
{
    // No enabled cleaner: nothing will ever post a stop.
    makeTool({});
    screen<OPXQuickCleanupHomeViewController>()->scanButton()->click();
    auto *progress = screen<OPXQuickCleanupProgressViewController>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->plugins().isEmpty());
    // With nothing running there is nothing to stop.
    EXPECT_FALSE(progress->stopButton()->isEnabled());
    ASSERT_TRUE(waitFor([this] { return screen<OPXQuickCleanupResultsViewController>() != nullptr; }));

    // Every cleaner on and "Stop All" at once: those still waiting for their
    // turn are cancelled before they run and announce nothing.
    QVariantMap all;
    {
        // A throwaway manager with no cleaner enabled, built just to read the identifiers of the
        // ones that exist, so the list is not repeated here.
        const OPXQuickCleanupManager every{QStringList{}};
        for (OPXQuickCleanupPlugin *plugin : every.plugins())
            all.insert(plugin->identifier(), 1);
    }
    defaults().setObject(OPXQuickCleanupManager::kEnabledCleanersKey, all);
    // The tool has to be built again after the defaults change. The new one is constructed before
    // the old one is destroyed.
    tool = std::make_unique<OPXQuickCleanupPluginViewController>();
    tool->loadViewIfNeeded();
    screen<OPXQuickCleanupHomeViewController>()->scanButton()->click();
    progress = screen<OPXQuickCleanupProgressViewController>();
    ASSERT_NE(progress, nullptr);
    ASSERT_EQ(progress->plugins().size(), 9);
    // Called in the same turn as the click, with no event loop run between, so that cleaners are
    // still queued when the stop arrives.
    progress->stopAll();
    ASSERT_TRUE(waitFor([this] { return screen<OPXQuickCleanupResultsViewController>() != nullptr; }));
    EXPECT_FALSE(tool->isScanning());
}

TEST_F(QuickCleanupScreens, HeadersShowTheirTitleWhole)
{
    makeTool({kCaches});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    // Built on its own, outside a tool, because just the layout of its header is examined.
    OPXQuickCleanupProgressViewController progress;
    for (OPXPluginHeaderView *header : {results->titleView(), progress.titleView()}) {
        // A fixed width makes the layout independent of the window; the height stays the header's
        // own, which is what the title has to fit into.
        header->resize(700, header->height());
        const QRect title = header->titleLabel()->geometry();
        EXPECT_GE(title.top(), 0);
        EXPECT_LE(title.bottom(), header->height());
        // A label shorter than one line of its font would cut the letters even if its frame lies
        // within the header.
        EXPECT_GE(header->titleLabel()->height(), header->titleLabel()->fontMetrics().height());
    }
}

TEST_F(QuickCleanupScreens, AFailedHelperInstallationStopsWithAnAlert)
{
    tw::test::FakeRemovalRequests requests;
    makeTool({kCaches});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    OPXQuickCleanupPreferences::setSpaceRecovered(777);
    // Set after the scan and read by the stub when the removal asks for the helper.
    helperError = tw::Error(QStringLiteral("OPXErrorDomain"), 1, QStringLiteral("Authorisation was refused"));
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    QSignalSpy refused(results, &OPXQuickCleanupResultsViewController::removalRefused);

    // The stub answers within the call, so the refusal can be checked on the next line without
    // waiting.
    results->remove();
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.first().first().toString(), QStringLiteral("Authorisation was refused"));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_FALSE(results->isRemoving());
    // The earlier total is cleared when a removal starts, not when it is requested, so a refused
    // one leaves 777 in place.
    EXPECT_EQ(OPXQuickCleanupPreferences::spaceRecovered(), 777u);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests.requests.isEmpty());
    // Both cache items are still listed, ready for another try.
    EXPECT_EQ(results->treeController()->countLeafNodes(), 2u);
}

// The helper as it is met for real, on the temporary root: the real check
// and the real file manager talking to a stand-in for its service.
class QuickCleanupThroughTheHelper : public QuickCleanupScreens {
protected:
    // Runs after the base set-up because that installs the stub which is removed here. An empty
    // check makes the screen fall back to the real one.
    void SetUp() override
    {
        QuickCleanupScreens::SetUp();
        OPXQuickCleanupResultsViewController::setHelperCheck({});
        // Takes over from the base observer to keep the explanatory text as well, since that is
        // where the helper's reason appears.
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) {
            alerts.append(alert->messageText());
            informative.append(alert->informativeText());
        });
        // May skip the test. A skip raised in a called function returns from that function alone,
        // so the state is checked here before going on.
        tw::test::writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
        OPXFileManager::defaultFileManager()->setApplicationBundlePath(tw::test::bundleCarryingHelper());
    }
    // The files as they lie on disk: for com.example.A the file inside, so that a folder left
    // behind but emptied would be noticed.
    QStringList cacheFiles() const
    {
        return {const_cast<QuickCleanupThroughTheHelper *>(this)->env().homePath(QStringLiteral("Library/Caches/com.example.A/data")),
                const_cast<QuickCleanupThroughTheHelper *>(this)->env().homePath(QStringLiteral("Library/Caches/com.example.B"))};
    }
    QStringList informative;
};

TEST_F(QuickCleanupThroughTheHelper, AConnectionTheHelperRefusesStopsTheRemovalWithItsReason)
{
    // Has to be listening before the removal starts, and stays alive to the end of the test as a
    // local.
    tw::xpc::Listener service(tw::xpc::servicePath(LUNHelperProtocol::kServiceName));
    ASSERT_TRUE(service.listen());
    // Answering with a text turns the peer away, and that text is the reason the user must be
    // shown.
    service.setPeerAuthorizer([](const tw::xpc::PeerCredentials &, tw::xpc::Listener::AuthorizationDone done) {
        done(QStringLiteral("Not authorised: the administrator's authentication was cancelled"));
    });
    makeTool({kCaches});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    results->remove();
    // The refusal comes back over the connection, so unlike with the stubbed check it has to be
    // waited for.
    ASSERT_TRUE(waitFor([this] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Quick Cleanup could not remove the selected items")});
    EXPECT_TRUE(informative.value(0).contains(QLatin1String("refused the connection")));
    EXPECT_TRUE(informative.value(0).contains(QLatin1String("authentication was cancelled")));
    EXPECT_FALSE(results->isRemoving());
    for (const QString &file : cacheFiles())
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
}

TEST_F(QuickCleanupThroughTheHelper, AHelperThatIsNotRunningEndsTheRunWithAnAlertNotWithNothingRemoved)
{
    // The check passed a moment ago; the helper is gone by the time the
    // items are sent.
    OPXQuickCleanupResultsViewController::setHelperCheck([](std::function<void(const tw::OptionalError &)> done) {
        done(std::nullopt);
    });
    makeTool({kCaches});
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    // A second answer is queued although one alert is expected: a surplus alert would then be
    // answered and show up in the list compared below. The next set-up clears what is left over.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    results->remove();
    // Waits for both the alert and the end of the run, since a run that reported its error but
    // stayed in the removing state would be stuck.
    ASSERT_TRUE(waitFor([&] { return !alerts.isEmpty() && !results->isRemoving(); }));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Quick Cleanup could not remove the selected items")});
    EXPECT_TRUE(informative.value(0).contains(QLatin1String("is not running or closed the connection (Connection invalid)")))
        << qPrintable(informative.value(0));
    // A lost helper must not be presented as a finished clean-up that happened to remove nothing.
    EXPECT_NE(results->titleView()->subtitle(), QStringLiteral("Clean-up has completed: nothing was removed"));
    for (const QString &file : cacheFiles())
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
}

TEST_F(QuickCleanupScreens, NothingFoundLeadsHomeWithContinue)
{
    makeTool({QStringLiteral("1515xx00xx1515")}); // the Trash is empty
    // makeTool() stores the caches and logs alone, so the set is written again with this cleaner
    // on and the tool is rebuilt to pick it up.
    defaults().setObject(OPXQuickCleanupManager::kEnabledCleanersKey, QVariantMap{{QStringLiteral("1515xx00xx1515"), 1}});
    tool = std::make_unique<OPXQuickCleanupPluginViewController>();
    tool->loadViewIfNeeded();
    OPXQuickCleanupResultsViewController *results = scanToResults();
    ASSERT_NE(results, nullptr);
    // With no items the same button changes its role from removing to leading home, and stays
    // enabled since it is the way out while Back is hidden.
    EXPECT_EQ(results->removeButtonBottom()->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(results->removeButtonBottom()->isEnabled());
    EXPECT_TRUE(results->backButton()->isHidden());
    EXPECT_EQ(results->infoText(), QStringLiteral("No items selected for removal"));
    results->removeButtonBottom()->click();
    EXPECT_NE(screen<OPXQuickCleanupHomeViewController>(), nullptr);
}

// A switch is stored as soon as it is toggled, while scanning, saving and closing are held back
// until at least one cleaner is on.
TEST_F(QuickCleanupScreens, CustomiseSheetSwitchesAndSavesCleaners)
{
    makeTool({kCaches});
    auto *home = screen<OPXQuickCleanupHomeViewController>();
    OPXQuickCleanupTunerWindowController *tuner = home->tuner();
    OPXQuickCleanupManager *manager = tool->QCManager();
    // The sheet's rows follow the order of the manager's cleaners, so the index in that list is
    // the row to toggle.
    const int cachesRow = int(manager->plugins().indexOf(manager->pluginWithIdentifier(kCaches)));

    tuner->toggleRow(cachesRow); // the last enabled cleaner goes off
    EXPECT_TRUE(manager->enabledPlugins().isEmpty());
    EXPECT_FALSE(tuner->scanButton()->isEnabled());
    EXPECT_FALSE(tuner->saveButton()->isEnabled());
    const QVariantMap saved = defaults().dictionaryForKey(OPXQuickCleanupManager::kEnabledCleanersKey);
    // makeTool() stored two entries; toggling writes one for each of the 9 cleaners, here with 0
    // throughout.
    EXPECT_EQ(saved.size(), 9);
    for (const QVariant &value : saved)
        EXPECT_EQ(value.toInt(), 0);

    tuner->open();
    tuner->reject(); // refuses to close with nothing on
    EXPECT_TRUE(tuner->isVisible());

    const int logsRow = int(manager->plugins().indexOf(manager->pluginWithIdentifier(kLogs)));
    tuner->toggleRow(logsRow);
    EXPECT_TRUE(tuner->scanButton()->isEnabled());
    EXPECT_EQ(defaults().dictionaryForKey(OPXQuickCleanupManager::kEnabledCleanersKey).value(kLogs).toInt(), 1);

    // "Start Scan" scans with the switches as they stand.
    tuner->performScanAction();
    auto *progress = screen<OPXQuickCleanupProgressViewController>();
    ASSERT_NE(progress, nullptr);
    // The caches went off and the logs came on, so the scan runs one cleaner. It would be the
    // caches if the sheet still used the set it opened with.
    ASSERT_EQ(progress->plugins().size(), 1);
    EXPECT_EQ(progress->plugins().first()->identifier(), kLogs);
}

// Uses the screen's static text and value functions on cleaners straight from a manager, so no
// tool or screen is built.
TEST_F(QuickCleanupScreens, ProgressRowsShowStateAndCappedProgress)
{
    OPXQuickCleanupManager manager(QStringList{kCaches});
    OPXQuickCleanupPlugin *caches = manager.pluginWithIdentifier(kCaches);
    OPXQuickCleanupPlugin *logs = manager.pluginWithIdentifier(kLogs);
    EXPECT_EQ(OPXQuickCleanupProgressViewController::subtitle(*logs),
              QStringLiteral("Skipped - not selected to run as a part of quick cleanup!"));
    EXPECT_EQ(OPXQuickCleanupProgressViewController::sizeText(*logs), QStringLiteral("--"));
    EXPECT_FALSE(OPXQuickCleanupProgressViewController::progressValue(*logs).isValid());
    EXPECT_EQ(OPXQuickCleanupProgressViewController::subtitle(*caches), QStringLiteral("Not scanned"));

    // 2 of 2 units would give 1.0, but the cleaner has not completed, so the value is held at 0.99
    // and the bar does not look finished too early.
    caches->progress()->setTotalUnitCount(2);
    caches->progress()->setCompletedUnitCount(2);
    EXPECT_DOUBLE_EQ(OPXQuickCleanupProgressViewController::progressValue(*caches).toDouble(), 0.99);

    caches->scan();
    ASSERT_TRUE(waitFor([caches] { return caches->isCompleted(); }));
    // After completion the value is no longer a number but a name, so the same column switches
    // from a bar to a mark.
    EXPECT_EQ(OPXQuickCleanupProgressViewController::progressValue(*caches).toString(),
              QStringLiteral("WarningYellowCircle"));
    EXPECT_EQ(OPXQuickCleanupProgressViewController::subtitle(*caches), QStringLiteral("Scan has completed"));
}

} // namespace
