/*
 * Drives the uninstaller's tree model, checkbox cell, browser tabs and removal through Qt's event
 * loop, with fakes in place of the removal client, the helper check, the running applications and
 * analytics. The fixture installs these fakes before it builds the tool and takes them away after
 * destroying it. A typical removal test writes bundles to disk, scans, sets check states on the
 * nodes, queues an alert answer and calls removeItems. It then waits for isRemoving to turn true
 * and false again, and compares the URLs the fake client was sent with what is left in the tree.
 * The fake leaves the disk alone, so a new scan brings removed items back.
 */
#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"
#include "Classes/Plugins/Uninstaller/Nodes/QVPluginsRootNode.h"
#include "Classes/Plugins/Uninstaller/QVFileSystemTreeModel.h"
#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"
#include "Classes/Plugins/Uninstaller/ui/OPXZuriZodarezerazCell.h"
#include "Classes/Plugins/Uninstaller/ui/QVBaseTabController.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Browser/QVBrowserPreviewViewController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QColumnView>
#include <QListView>
#include <QMouseEvent>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

using tw::test::waitFor;

namespace {

// Builds a node that is in no tree yet. The states used throughout are 0 for unchecked, 1 for
// checked and -1 for mixed. The state is set before the node has children, so children added later
// need a state of their own.
QVApplicationsRootNode::Ptr node(const QString &path, qint64 state = 0)
{
    auto n = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(path));
    n->setCheckState(state);
    return n;
}

// Keeps the label of each hit in the order sent, so a test can compare a whole run of button
// presses with one list. A hit without a label would show up as an empty string.
class RecordingClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { labels.append(hit.value(kOPXAnalyticsLabelKey).toString()); }
    QStringList labels;
};

// Answers each URL with the error set for its path, or success.
class FakeRemovalClient : public QVUninstallerRemoval::Client {
public:
    // There is no real backup unit. The methods here that receive one ignore it, so null is
    // enough.
    QVFilesBackupUnitPtr createBackupUnit() override { return nullptr; }
    // Takes the same path as a plain removal, so the recorded URLs and the chosen failures work
    // alike with backups on or off.
    void moveIntoBackup(const QVFilesBackupUnitPtr &, const QList<QUrl> &urls,
                        QVUninstallerRemoval::Completion completion) override
    {
        removeItems(urls, std::move(completion));
    }
    void removeItems(const QList<QUrl> &urls, QVUninstallerRemoval::Completion completion) override
    {
        // Recorded before any answer is given, so the list holds what was asked for, including
        // URLs that fail afterwards.
        sent.append(urls);
        for (const QUrl &url : urls) {
            // The zero timer answers from the event loop, after removeItems has returned, which
            // gives a test a moment in which the removal is under way. The completion is captured
            // by copy because it is called once per URL. The failing set is read when the timer
            // fires, not when the request is made.
            QTimer::singleShot(0, [this, url, completion] {
                if (failing.contains(url.toLocalFile()))
                    completion(url, tw::Error{QStringLiteral("LUNXPCErrorDomain"), -123456, QStringLiteral("gone"), {}});
                else
                    completion(url, std::nullopt);
            });
        }
    }
    void completeBackupUnit(const QVFilesBackupUnitPtr &) override {}
    // Counts the calls, so a test can tell that the index was saved without there being an index.
    void saveBackupIndex() override { ++saves; }

    // Grows across all removals of a test. A test that runs several must clear it or compare with
    // an earlier size.
    QList<QUrl> sent;
    // Holds local file paths, not URL strings, and the match is exact.
    QSet<QString> failing;
    int saves = 0;
};

// Gives each test a freshly built tool wired to the fakes below. The services are process-wide, so
// whatever SetUp installs has to be withdrawn in TearDown, or the next test would reach into a
// destroyed fixture.
class UninstallerTool : public tw::test::QuickCleanupTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the preferences handed to the plugin further down
        // come from it.
        QuickCleanupTest::SetUp();
        analytics = std::make_shared<RecordingClient>();
        OPXAnalyticsClient::setShared(analytics);
        QVZuriZodarezerazPlugin::setPreferencesController(&preferences());
        // Reads the flag at each call, so a test can act as if another tool were shown and switch
        // back in the middle of a scan.
        QVZuriZodarezerazPlugin::setSelectionQuery([this] { return selected; });
        // The client is a member of the fixture and is passed by address. TearDown resets the
        // pointer before the member is destroyed.
        QVUninstallerRemoval::setClient(&removals);
        // Answers inside the call itself with whatever helperError holds at that moment; left
        // empty, it means the helper is fine. Tests that need the answer to wait install their own
        // check.
        OPXHelperCheck::setCheck([this](OPXHelperCheck::Done done) { done(helperError); });
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) { alerts.append(alert->messageText()); });
        running = std::make_shared<tw::RunningApplicationsFake>();
        tw::RunningApplications::setShared(running);
        // Built last, so that everything it may look up while it is constructed or loads its view
        // is already a fake.
        tool = std::make_unique<QVZuriZodarezerazPlugin>();
        tool->loadViewIfNeeded();
    }
    void TearDown() override
    {
        // The tool is destroyed while the services it uses are still installed. The event loop
        // then turns once, so that removal timers already due run while the fake client they
        // captured still exists.
        tool.reset();
        QCoreApplication::processEvents();
        tw::RunningApplications::setShared(nullptr);
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        OPXHelperCheck::setCheck({});
        QVUninstallerRemoval::setClient(nullptr);
        QVZuriZodarezerazPlugin::setSelectionQuery({});
        QVZuriZodarezerazPlugin::setPreferencesController(nullptr);
        OPXAnalyticsClient::setShared(nullptr);
        QuickCleanupTest::TearDown();
    }

    // A bundle under the system root, or under `base`; answers its path.
    QString application(const QString &relative, const QString &identifier, const QString &base = {})
    {
        // An empty base stands for the system root. For example, "Applications/Foo.app" gives
        // Applications/Foo.app/Contents/Info.plist below that root, and the path of Foo.app is
        // returned.
        tw::test::TreeBuilder root(base.isEmpty() ? env().root() : base);
        // The property list holds the identifier and nothing else. That is enough for the scans
        // here to list files such as com.example.foo.plist under the application.
        root.file(relative + QStringLiteral("/Contents/Info.plist"),
                  QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                 "<string>%1</string></dict></plist>")
                      .arg(identifier)
                      .toUtf8());
        return root.path(relative);
    }

    // Call this only while no scan is running, since rescanItems stops a scan in progress instead
    // of starting one. The ASSERT leaves this helper but not the test that called it, so after a
    // timeout the test goes on and fails at its own checks.
    void scanToEnd()
    {
        tool->rescanItems();
        ASSERT_TRUE(waitFor([this] { return !tool->isScanning(); }));
    }

    std::shared_ptr<RecordingClient> analytics;
    // Some tests replace this with a new fake partway through, to start with an empty list of quit
    // requests. The new one has to be installed as the shared instance as well.
    std::shared_ptr<tw::RunningApplicationsFake> running;
    FakeRemovalClient removals;
    // Empty by default, so the helper check passes. Set it before calling removeItems to have the
    // check refuse.
    tw::OptionalError helperError;
    // Message texts of the alerts presented, questions and errors alike, in order. A test that
    // installs its own observer stops this list from growing.
    QStringList alerts;
    bool selected = true;
    // Held by pointer so that TearDown can destroy it ahead of the fakes, which are members of the
    // same fixture.
    std::unique_ptr<QVZuriZodarezerazPlugin> tool;
};

} // namespace

// The model keeps its own picture of the tree and catches up on reload. The test changes the nodes
// behind its back by insertion, reordering, pruning and replacing the root, and looks at the rows
// after each reload.
TEST(UninstallerBrowser, TreeModelFollowsTheTreeAcrossReloads)
{
    auto root = node(QStringLiteral("/"));
    auto a = node(QStringLiteral("/A.app"));
    a->addChild(node(QStringLiteral("/A.plist")));
    root->addChild(a);
    // The root is captured by reference. Assigning another node to the variable later is therefore
    // what the model sees as a new scan.
    QVFileSystemTreeModel model([&root] { return QVFileSystemNode::Ptr(root); });
    // Watches the model's signals for the whole test and aborts at the first inconsistency, so
    // each reload also has to announce its insertions, moves and removals correctly.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex aIndex = model.index(0, 0);
    EXPECT_EQ(model.rowCount(aIndex), 1);
    EXPECT_EQ(model.data(aIndex).toString(), QStringLiteral("A.app")); // no name from a scan: the file's name

    root->insertChild(0, node(QStringLiteral("/0.app")));
    EXPECT_EQ(model.rowCount(), 1); // not before a reload
    // An empty list of nodes is enough for the model to pick up the new first row.
    EXPECT_EQ(model.reloadNodes({}), 1);
    EXPECT_EQ(model.rowCount(), 2);
    // A persistent index on A, now at row 1. The swap that follows puts A first, and the index
    // must then say row 0. A model that removed and inserted rows instead of moving them would
    // lose it, and with it the user's selection.
    const QPersistentModelIndex aFollowed = model.index(1, 0);
    root->setChildObjects({root->childObjects().at(1), root->childObjects().at(0)});
    model.reloadNodes({});
    ASSERT_EQ(model.rowCount(), 2) << "a reorder moves rows, it adds none";
    EXPECT_EQ(model.nodeForIndex(model.index(0, 0)), a.get());
    EXPECT_EQ(aFollowed.row(), 0);
    // The preferences file is the only child of A. Once it is gone A is empty and leaves the tree
    // too, so 0.app is the one row that remains.
    a->deleteChildNodes({a->childObjects().first().get()}); // prunes A itself
    model.reloadAll();
    EXPECT_EQ(model.rowCount(), 1);

    auto other = node(QStringLiteral("/other"));
    root = other; // a new scan: the model resets
    model.reloadAll();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(UninstallerBrowser, CheckBoxPressesToggleOnlyInTheBoxAndNeverOnEmptyCategories)
{
    // Nodes with an empty URL act as category rows: they group plugins and have no path of their
    // own.
    auto root = QVPluginsRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/")));
    auto empty = QVPluginsRootNode::nodeWithURL(QUrl());
    empty->setRootTitle(QStringLiteral("Spotlight plugins"));
    // The empty category is checked on purpose. The node keeps its 1 throughout, while the model
    // has to present the row as unchecked and disabled.
    empty->setCheckState(1);
    auto mixed = QVPluginsRootNode::nodeWithURL(QUrl());
    mixed->addChild(QVPluginsRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/a.saver"))));
    mixed->addChild(QVPluginsRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/b.saver"))));
    // One of two children checked makes the category mixed, which is the -1 that the first row of
    // the table starts from.
    mixed->childObjects().first()->setCheckState(1);
    root->addChild(empty);
    root->addChild(mixed);
    QVFileSystemTreeModel model([root] { return QVFileSystemNode::Ptr(root); });
    model.setDisablesEmptyCategories(true);
    OPXZuriZodarezerazCell cell;
    QStyleOptionViewItem option;
    // In a rectangle of this size the icon starts at x = 24. A press at x = 10 is to the left of
    // it, in the box, and a press at x = 30 is past the box.
    option.rect = QRect(0, 0, 200, 30);

    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEnabled);

    // The rows run in order on the same nodes, so each "before" is the state the previous press on
    // that node left behind. Category 1 goes from -1 to 0 to 1; changing the order of the rows
    // breaks the expectations.
    const struct {
        int row;
        QPoint at;
        qint64 before;
        qint64 after;
    } rows[] = {
        {1, {30, 15}, -1, -1}, // on the name: nothing changes
        {1, {10, 15}, -1, 0},  // mixed → unchecked, whole subtree
        {1, {10, 15}, 0, 1},
        {0, {10, 15}, 1, 1},   // the empty category is disabled
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.row);
        QVFileSystemNode *target = model.nodeForIndex(model.index(row.row, 0));
        EXPECT_EQ(target->checkState(), row.before);
        QMouseEvent press(QEvent::MouseButtonPress, row.at, row.at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The answer is false even when the box was toggled, so the view goes on to handle the
        // press itself.
        EXPECT_FALSE(cell.editorEvent(&press, &model, option, model.index(row.row, 0))); // still selects
        EXPECT_EQ(target->checkState(), row.after);
    }
    // This child was never checked directly. Its 1 comes from the last press on the category,
    // which shows that a press reaches the whole subtree.
    EXPECT_EQ(mixed->childObjects().last()->checkState(), 1);
    // The icon is 20 high in a row of 30, so it sits (30 - 20) / 2 = 5 from the top.
    EXPECT_EQ(OPXZuriZodarezerazCell::iconRectForBounds(QRect(0, 0, 200, 30)), QRect(24, 5, 20, 20));
}

// Names of one maker too long for their column keep what tells them apart:
// the middle goes, not the end.
TEST(UninstallerBrowser, LongNamesOfOneMakerStayApart)
{
    const QFontMetrics metrics(QApplication::font());
    // The width is measured from text that all three names begin with. Cutting off the end would
    // leave the same string three times, so only an ellipsis further in can keep them apart.
    // Measuring with the application's font makes this hold whatever font is installed.
    const int width = metrics.horizontalAdvance(QStringLiteral("com.example.WonderfullyLon\u2026"));
    QStringList shown;
    for (const char *name : {"com.example.WonderfullyLongApplicationName.Helper.plist",
                             "com.example.WonderfullyLongApplicationName.plist",
                             "com.example.WonderfullyLongApplicationName.Updater.plist"}) {
        const QString text = OPXZuriZodarezerazCell::displayedName(QString::fromLatin1(name), metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(text), width) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("com.")) && text.contains(QChar(0x2026))) << text.toStdString();
        // Collects distinct results only. Two names shortened to the same text would leave fewer
        // than three entries.
        if (!shown.contains(text))
            shown << text;
    }
    EXPECT_EQ(shown.size(), 3) << shown.join(QStringLiteral(" | ")).toStdString();
    // A name that fits its column comes back unchanged, without an ellipsis.
    EXPECT_EQ(OPXZuriZodarezerazCell::displayedName(QStringLiteral("com.example.plist"), metrics, width),
              QStringLiteral("com.example.plist"));
}

// Follows the button through a first scan, a second one, and a third that is held up and then
// stopped. Each press leaves one analytics label, compared as a list at the end.
TEST_F(UninstallerTool, ScanButtonLabelsTabsAndTimer)
{
    application(QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    tw::test::TreeBuilder(env().root()).dir(QStringLiteral("Library/Widgets/W.wdgt"));
    EXPECT_EQ(tool->screenName(), QStringLiteral("UninstallerApplications"));
    scanToEnd();
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Rescan"));
    ASSERT_TRUE(tool->applicationsRootNode());
    EXPECT_EQ(tool->applicationsRootNode()->countChildren(), 1);
    EXPECT_EQ(tool->rootNodeObjects().value(QStringLiteral("Widgets"))->countChildren(), 1);
    // The Plugins root has nine children although the test made no plugin, so its rows do not
    // depend on what was found.
    EXPECT_EQ(tool->rootNodeObjects().value(QStringLiteral("Plugins"))->countChildren(), 9);
    // No timer is left once a scan has ended; it exists to refresh the browser while results come
    // in.
    EXPECT_FALSE(tool->reloadBrowserTimer());

    scanToEnd();
    // A third scan held up behind busy workers of the shared queue.
    std::atomic<bool> release{false};
    // One blocker for each operation the queue may run at a time. With every slot taken, the
    // scan's own work on this queue cannot start, and the scanning state lasts as long as the test
    // needs it.
    QList<std::shared_ptr<tw::Operation>> blockers;
    for (int i = 0; i < secondaryQueue().maxConcurrentOperationCount(); ++i)
        blockers.append(secondaryQueue().addOperationWithBlock([&release] {
            // The workers read a local variable by reference, so they must have finished before
            // the test returns. For that reason the checks up to the waits below are EXPECTs: an
            // ASSERT that failed there would return with the workers still running.
            while (!release.load())
                QThread::msleep(5);
        }));
    tool->rescanItems();
    EXPECT_TRUE(tool->isScanning());
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Stop"));
    selected = false;
    auto *controller = tool->currentTabController();
    // The columns were already reloaded during the earlier scans, so the checks compare with this
    // count and not with zero.
    const int reloads = controller->columnReloadCount();
    QTest::qWait(1300); // a tick while another tool is shown does nothing
    EXPECT_EQ(controller->columnReloadCount(), reloads);
    selected = true;
    // The same scan and roughly the same wait as before, but with the tool shown. The count has to
    // rise now, which proves that the timer was running during the first wait as well.
    QTest::qWait(1100);
    EXPECT_GT(controller->columnReloadCount(), reloads);
    // Pressed during a scan, the same call stops it. The workers still hold the queue at this
    // point, so the scan cannot have ended by itself first.
    tool->rescanItems();
    release = true;
    // Waits for the workers before the flag they read goes out of scope.
    for (const auto &blocker : blockers)
        blocker->waitUntilFinished();
    EXPECT_FALSE(tool->isScanning());
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Rescan"));
    // Four presses, four labels: the first scan is named differently from the two later ones, and
    // the stop has a label of its own.
    EXPECT_EQ(analytics->labels,
              (QStringList{QStringLiteral("uninstallerScanButton"), QStringLiteral("uninstallerRescanButton"),
                           QStringLiteral("uninstallerRescanButton"), QStringLiteral("uninstallerStopScanButton")}));
    tool->selectTab(QStringLiteral("Plugins"));
    EXPECT_EQ(tool->screenName(), QStringLiteral("UninstallerPlugins"));
}

TEST_F(UninstallerTool, ReloadsCoalesceAndFollowTheSelection)
{
    application(QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    // A cache folder named after the identifier gives the application a child to select.
    tw::test::TreeBuilder(env().home()).dir(QStringLiteral("Library/Caches/com.example.foo/deep"));
    scanToEnd();
    auto *controller = tool->tabController(QStringLiteral("Applications"));
    // The scan itself causes reloads, so the test counts from here. Three requests in one turn of
    // the event loop must add exactly one.
    const int before = controller->reloadCount();
    controller->reloadBrowser();
    controller->reloadBrowser();
    controller->reloadBrowser();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->reloadCount(), before + 1);

    auto *model = controller->model();
    const QModelIndex app = model->index(0, 0);
    ASSERT_TRUE(app.isValid());
    const QModelIndex cache = model->index(0, 0, app);
    ASSERT_TRUE(cache.isValid());
    // Selecting a file two levels down opens the columns on the way to it, and the column reload
    // has to cover that whole path.
    controller->browser()->setCurrentIndex(cache);
    EXPECT_EQ(controller->reloadBrowerColumn(), 3); // root, the application, its file
}

// Bar goes completely. Foo is mixed and its checked cache fails, so Foo must stay in the tree with
// the failed file still checked, ready for another attempt.
TEST_F(UninstallerTool, RemovalKeepsFailuresChecked)
{
    application(QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    application(QStringLiteral("Applications/Bar.app"), QStringLiteral("com.example.bar"));
    tw::test::TreeBuilder home(env().home());
    home.file(QStringLiteral("Library/Preferences/com.example.foo.plist"), "p");
    home.dir(QStringLiteral("Library/Caches/com.example.foo"));
    home.file(QStringLiteral("Library/Preferences/com.example.bar.plist"), "p");
    scanToEnd();
    preferences().setNeedToCreateBackupsForZuriZodarezerazPlugin(false);
    const QVFileSystemNode::Ptr root = tool->applicationsRootNode();
    ASSERT_EQ(root->countChildren(), 2);
    // Bar comes before Foo although it was created second. The two indexes below rely on that
    // order.
    const auto bar = root->childObjects().at(0);
    const auto foo = root->childObjects().at(1);
    // Foo mixed (its preferences file unchecked) and running; Bar fully checked.
    foo->setCheckState(1);
    // The application is checked as a whole first and its preferences file cleared afterwards.
    // That leaves Foo mixed with its cache checked, so the bundle itself must not be sent.
    for (const auto &file : foo->childObjects()) {
        if (file->path().endsWith(QStringLiteral(".plist")))
            file->setCheckState(0);
    }
    bar->setCheckState(1);
    running->setApplications({{7, foo->path() + QStringLiteral("/Contents/MacOS/Foo"), foo->path(),
                               QStringLiteral("com.example.foo")}});
    QString fooCache;
    for (const auto &file : foo->childObjects()) {
        if (!file->path().endsWith(QStringLiteral(".plist")))
            fooCache = file->path();
    }
    // The path is taken from the node, so it is spelled exactly as the removal will send it.
    removals.failing.insert(fooCache);

    // The answer must be queued before removeItems is called, because the question is asked inside
    // that call. In these tests 1000 lets the removal go ahead and 1001 cancels it.
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->removeItems();
    // Two waits are needed. Waiting only for the removal to be over could succeed before it had
    // begun, and the checks below would then see the untouched tree.
    ASSERT_TRUE(waitFor([this] { return tool->isRemoving(); }));
    ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
    EXPECT_TRUE(tool->applicationsAskedToQuit().isEmpty()); // a mixed application is left running
    QStringList sent;
    for (const QUrl &url : removals.sent)
        sent.append(url.toLocalFile());
    EXPECT_FALSE(sent.contains(foo->path()));
    EXPECT_TRUE(sent.contains(bar->path()));
    EXPECT_EQ(sent.size(), 3); // Bar, its preferences, Foo's cache
    // Without a parent the node is out of the tree. The test's own pointer keeps it alive, so it
    // can still be asked.
    EXPECT_EQ(bar->parent(), nullptr); // removed with its files
    ASSERT_EQ(root->countChildren(), 1);
    // What is left is the unchecked preferences file and the cache that failed. One is at 0 and
    // the other at 1, which makes Foo mixed, or -1.
    ASSERT_EQ(foo->countChildren(), 2); // the failed cache stays, checked
    EXPECT_EQ(foo->checkState(), -1);
    // The failed file is still checked, so there is something to remove and the button stays
    // usable.
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    EXPECT_GE(removals.saves, 1);
}

// Covers the ways in which a removal sends nothing, or sends less than the number of checked
// nodes: a cancelled question, a refused helper check, two nodes with one path, and a checked
// category without a path.
TEST_F(UninstallerTool, RemovalRefusalsAndEdgeCases)
{
    application(QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    scanToEnd();
    tool->applicationsRootNode()->setCheckState(1);

    // Cancel in the confirmation changes nothing.
    OPXAlertPresenter::pushNextAnswer(1001);
    tool->removeItems();
    // One turn of the event loop, so that a removal wrongly started in spite of the cancel would
    // show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_TRUE(removals.sent.isEmpty());

    // A failing helper check sends nothing and says why.
    helperError = tw::Error{QStringLiteral("OPXErrorDomain"), 1, QStringLiteral("no helper"), {}};
    OPXAlertPresenter::pushNextAnswer(1000);
    alerts.clear();
    tool->removeItems();
    // Two alerts are expected: the question, and then the one that reports the helper's error.
    ASSERT_TRUE(waitFor([this] { return alerts.size() >= 2; }));
    EXPECT_TRUE(removals.sent.isEmpty());
    EXPECT_FALSE(tool->isRemoving());

    // Two nodes claiming one path: sent once, both settled.
    auto root = node(QStringLiteral("/"));
    auto a = node(QStringLiteral("/A.app"), 1);
    auto b = node(QStringLiteral("/B.app"), 1);
    // These are two separate nodes with the same path, one under each application. One answer from
    // the client has to settle both.
    a->addChild(node(QStringLiteral("/shared/prefs.plist"), 1));
    b->addChild(node(QStringLiteral("/shared/prefs.plist"), 1));
    root->addChild(a);
    root->addChild(b);
    QVUninstallerRemoval shared(root->listOfCheckedNodes(), false);
    // Four nodes are checked, A, B and the file twice, which makes three distinct paths.
    EXPECT_EQ(shared.urls().size(), 3);
    bool finished = false;
    QObject::connect(&shared, &QVUninstallerRemoval::finished, [&] { finished = true; });
    shared.start();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    // Both applications can leave the tree only if both nodes for the shared file were settled.
    // Had one been overlooked, its parent would still be here.
    EXPECT_EQ(root->countChildren(), 0);

    // Nothing to send: finished at once.
    auto category = QVPluginsRootNode::nodeWithURL(QUrl());
    // Checked, but with an empty URL there is nothing on disk to send for it.
    category->setCheckState(1);
    auto plugins = QVPluginsRootNode::nodeWithURL(QUrl::fromLocalFile(QStringLiteral("/")));
    plugins->addChild(category);
    QVUninstallerRemoval nothing(plugins->listOfCheckedNodes(), true);
    bool done = false;
    QObject::connect(&nothing, &QVUninstallerRemoval::finished, [&] { done = true; });
    // The list already holds the URLs of the removal above, so the test compares sizes and does
    // not expect an empty list.
    const int sentBefore = int(removals.sent.size());
    nothing.start();
    // The signal may come during start or in a later turn of the event loop. The connection is
    // made before start, so either is caught.
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(removals.sent.size(), sentBefore);
}

// --- What a removal takes: the confirmed tab's checked nodes -----------------

TEST_F(UninstallerTool, TheRemovalTakesTheConfirmedTabsNodesWhileTheHelperCheckWaits)
{
    application(QStringLiteral("Applications/Bar.app"), QStringLiteral("com.example.bar"));
    // A widget to check on the other tab. It must survive, since the removal is confirmed on the
    // Applications tab.
    tw::test::TreeBuilder(env().root()).file(QStringLiteral("Library/Widgets/Clock.wdgt/Info.plist"), "w");
    scanToEnd();
    preferences().setNeedToCreateBackupsForZuriZodarezerazPlugin(false);
    const QVFileSystemNode::Ptr applications = tool->applicationsRootNode();
    const QVFileSystemNode::Ptr widgets = tool->rootNodeObjects().value(QStringLiteral("Widgets"));
    ASSERT_EQ(applications->countChildren(), 1);
    ASSERT_EQ(widgets->countChildren(), 1);
    const auto bar = applications->childObjects().at(0);
    bar->setCheckState(1);
    widgets->setCheckState(1);
    running->setApplications({{7, bar->path() + QStringLiteral("/Contents/MacOS/Bar"), bar->path(),
                               QStringLiteral("com.example.bar")}});
    // Holds the helper's answer back until the test calls it, which stretches the time between the
    // confirmation and the first file sent.
    OPXHelperCheck::Done pending;
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });

    tool->selectTab(QStringLiteral("Applications"));
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->removeItems();
    ASSERT_TRUE(waitFor([&pending] { return bool(pending); }));
    EXPECT_TRUE(tool->isRemoving());
    // The controls are off from the confirmation onwards, already while the helper check is
    // waiting and nothing has been sent.
    for (QWidget *control : std::initializer_list<QWidget *>{tool->tabView(), tool->rescanButton(),
                                                             tool->removeButton(), tool->backupCheckbox()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();

    // Another tab, other checks and a second press change nothing.
    tool->selectTab(QStringLiteral("Widgets"));
    // Unchecking Bar comes too late: what goes was settled at the confirmation, so Bar is expected
    // among the sent paths all the same.
    bar->setCheckState(0);
    // An answer is queued in case the second press wrongly asks again; it would then be accepted
    // and the alert count would become 2. Nothing should use it, so it is cleared afterwards.
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->removeItems();
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.size(), 1);
    OPXAlertPresenter::clearAnswers();

    // The answer is moved out before it is called. If the tool asked the helper again, the check
    // would fill the variable anew, and the later test of it would notice.
    auto answer = std::move(pending);
    answer(std::nullopt);
    ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
    // Bar is fully checked and running, so it is asked to quit, even though its box was cleared
    // while the helper check was waiting.
    EXPECT_EQ(tool->applicationsAskedToQuit(), QList<QUrl>{bar->URL()});
    QStringList sent;
    for (const QUrl &url : removals.sent)
        sent.append(url.toLocalFile());
    EXPECT_TRUE(sent.contains(bar->path()));
    for (const QString &path : sent)
        EXPECT_FALSE(path.contains(QStringLiteral("Clock.wdgt"))) << path.toStdString();
    EXPECT_EQ(widgets->countChildren(), 1);
    EXPECT_FALSE(pending);
    EXPECT_TRUE(tool->tabView()->isEnabled());
    EXPECT_TRUE(tool->rescanButton()->isEnabled());
}

// The counterpart of the test above: the answer held back is an error, and the tool has to return
// to the state it had before the question.
TEST_F(UninstallerTool, ARefusedHelperCheckGivesTheControlsBack)
{
    application(QStringLiteral("Applications/Foo.app"), QStringLiteral("com.example.foo"));
    scanToEnd();
    tool->applicationsRootNode()->setCheckState(1);
    OPXHelperCheck::Done pending;
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->removeItems();
    ASSERT_TRUE(waitFor([&pending] { return bool(pending); }));
    EXPECT_FALSE(tool->tabView()->isEnabled());

    auto answer = std::move(pending);
    // The checks follow without a wait, so the tool must give its controls back within this call.
    // It must not start a scan either, as nothing on disk has changed.
    answer(tw::Error{QStringLiteral("OPXErrorDomain"), 1, QStringLiteral("not now"), {}});
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_FALSE(tool->isScanning());
    EXPECT_TRUE(removals.sent.isEmpty());
    EXPECT_TRUE(tool->tabView()->isEnabled());
    EXPECT_TRUE(tool->rescanButton()->isEnabled());
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    EXPECT_TRUE(tool->backupCheckbox()->isEnabled());
}

TEST_F(UninstallerTool, ThePreviewShowsTheSelectedFileAndLetsGoOfItWhenItIsRemoved)
{
    application(QStringLiteral("Applications/Bar.app"), QStringLiteral("com.example.bar"));
    tw::test::TreeBuilder home(env().home());
    // A file of known size, used twice: for the size shown in the preview and for the total in the
    // summary.
    const QString preferencesFile = home.fileOfSize(QStringLiteral("Library/Preferences/com.example.bar.plist"), 300);
    scanToEnd();
    preferences().setNeedToCreateBackupsForZuriZodarezerazPlugin(false);
    tool->show();
    QVBaseTabController *tab = tool->tabController(QStringLiteral("Applications"));
    QVFileSystemTreeModel *model = tab->model();
    // The browser takes up the scanned tree in a later turn of the event loop, so the end of the
    // scan alone does not mean that the rows are there.
    ASSERT_TRUE(waitFor([model] { return model->rowCount() == 1; }));
    const QModelIndex bar = model->index(0, 0);
    EXPECT_EQ(bar.data().toString(), QStringLiteral("Bar"));
    ASSERT_EQ(model->rowCount(bar), 1);
    const QModelIndex file = model->index(0, 0, bar);

    // Selecting the file fills every field of the preview.
    QVBrowserPreviewViewController *preview = tab->previewController();
    tab->browser()->setCurrentIndex(file);
    // The size is counted in the background. Reading the fields earlier could find the size not
    // yet filled in.
    ASSERT_TRUE(waitFor([preview] { return !preview->isCounting(); }));
    EXPECT_EQ(preview->nameText(), QStringLiteral("com.example.bar.plist"));
    EXPECT_EQ(preview->pathText(), preferencesFile);
    // The expected text comes from the formatter itself, so the check does not depend on how units
    // or separators are written.
    EXPECT_EQ(preview->sizeText(), LUNByteCountFormatter::stringFromByteCount(300, 0));
    EXPECT_TRUE(preview->canReveal());

    // Removing the whole application clears the preview and says what went.
    const QVFileSystemNode::Ptr barNode = tool->applicationsRootNode()->childObjects().at(0);
    // Measured before the removal: the contents of the bundle plus the 300 bytes of the
    // preferences file. These are the two items the summary reports.
    const quint64 bytes = lun_folderSize(barNode->path()) + 300;
    barNode->setCheckState(1);
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->removeItems();
    ASSERT_TRUE(waitFor([this] { return tool->isRemoving(); }));
    ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
    EXPECT_EQ(barNode->parent(), nullptr);
    // The removed file was still selected. The preview has to let go of its node, or it would go
    // on showing and offering to reveal something that is gone.
    EXPECT_FALSE(preview->representedObject());
    EXPECT_TRUE(preview->nameText().isEmpty());
    EXPECT_TRUE(preview->pathText().isEmpty());
    EXPECT_FALSE(preview->canReveal());
    EXPECT_EQ(tool->removalSummary(), OPXRemovalSummary(2, bytes, {QStringLiteral("Bar")}));
    // Checks the wording literally up to the size. The comparison above uses the same function as
    // the tool and would not notice a wrong sentence.
    EXPECT_TRUE(tool->removalSummary().startsWith(QStringLiteral("2 items removed: Bar. ")))
        << tool->removalSummary().toStdString();
}

// --- What the question says: the applications that go and those it quits ----

TEST_F(UninstallerTool, TheQuestionNamesTheApplicationsThatGoAndThoseItQuits)
{
    application(QStringLiteral("Applications/Scribble.app"), QStringLiteral("com.example.scribble"));
    application(QStringLiteral("Applications/Notes.app"), QStringLiteral("com.example.notes"));
    application(QStringLiteral("Applications/Paint.app"), QStringLiteral("com.example.paint"));
    tw::test::TreeBuilder home(env().home());
    // Sketch is listed as a link to an application kept elsewhere.
    home.symlink(QStringLiteral("Applications/Sketch.app"),
                 application(QStringLiteral("Real/Sketch.app"), QStringLiteral("com.example.sketch"), env().home()));
    // The file carries the identifier of the application behind the link, so it is listed under
    // the link's row.
    home.file(QStringLiteral("Library/Preferences/com.example.sketch.plist"), "p");
    // Scribble and Paint get a preferences file and a cache, Notes a preferences file alone. For
    // Notes, checking "plist" therefore checks everything it has, while for Paint it leaves the
    // application mixed.
    for (const char *identifier : {"com.example.scribble", "com.example.paint"}) {
        home.file(QStringLiteral("Library/Preferences/%1.plist").arg(QLatin1String(identifier)), "p");
        home.file(QStringLiteral("Library/Caches/%1/cache.db").arg(QLatin1String(identifier)), "c");
    }
    home.file(QStringLiteral("Library/Preferences/com.example.notes.plist"), "p");
    preferences().setNeedToCreateBackupsForZuriZodarezerazPlugin(false);
    QStringList questions;
    // Takes the place of the fixture's observer. Both parts of the alert are joined with a bar, so
    // that one comparison covers the whole question.
    OPXAlertPresenter::setObserver([&questions](OPXAlert *alert) {
        questions.append(alert->messageText() + QLatin1Char('|') + alert->informativeText());
    });
    const QString asked = QStringLiteral("Are you sure you want to remove all checked items?|All checked files and "
                                         "folders will be removed.");

    // A check is an application's own box ("Scribble") or one of its files
    // ("Scribble/plist", "Scribble/cache"). An application runs from its
    // own bundle ("running"), or a copy of it with its identifier runs from
    // another bundle ("elsewhere": for a link, the application it leads to).
    using Names = std::vector<const char *>;
    // The columns are the row's title, what is checked, what runs from its own bundle, the
    // sentences added to the question, the applications expected to be asked to quit, in order,
    // and what runs from another bundle. Most rows leave out the last one, hence its default.
    const struct {
        const char *title;
        Names checks;
        Names running;
        const char *added; // after the question's own text; "" for none
        Names quit;
        Names elsewhere = {};
    } rows[] = {
        {"one application checked", {"Scribble"}, {}, "Scribble will be removed with its files.", {}},
        {"all its files checked", {"Scribble/plist", "Scribble/cache"}, {},
         "Scribble will be removed with its files.", {}},
        {"a mixed application, running", {"Scribble/plist"}, {"Scribble"}, "", {}},
        {"a running checked application", {"Scribble"}, {"Scribble"},
         "Scribble will be removed with its files. Scribble is running: it will be quit first.", {"Scribble"}},
        {"two applications and a mixed one, running", {"Notes", "Scribble", "Paint/plist"}, {"Scribble", "Paint"},
         "Notes, Scribble will be removed with their files. Scribble is running: it will be quit first.",
         {"Scribble"}},
        {"two running applications", {"Notes/plist", "Scribble"}, {"Notes", "Scribble"},
         "Notes, Scribble will be removed with their files. Notes, Scribble are running: they will be quit first.",
         {"Notes", "Scribble"}},
        {"a copy elsewhere runs", {"Scribble"}, {}, "Scribble will be removed with its files.", {}, {"Scribble"}},
        {"this copy and a copy elsewhere run", {"Scribble"}, {"Scribble"},
         "Scribble will be removed with its files. Scribble is running: it will be quit first.", {"Scribble"},
         {"Scribble"}},
        {"a linked application", {"Notes", "Sketch"}, {},
         "Notes will be removed with its files. Sketch is a link: the link will be removed with its files, and the "
         "application it leads to stays.",
         {}},
        {"a linked application whose application runs", {"Sketch"}, {},
         "Sketch is a link: the link will be removed with its files, and the application it leads to stays.", {},
         {"Sketch"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        scanToEnd(); // the removals below take nothing from disk
        const QVFileSystemNode::Ptr root = tool->applicationsRootNode();
        // Scribble, Notes, Paint and the linked Sketch. The count also shows that the rescan
        // brought back what the previous row removed.
        ASSERT_EQ(root->countChildren(), 4);
        // Each row starts with nothing checked, whatever the scan may have checked by itself.
        root->setCheckState(0);
        QHash<QString, QVFileSystemNode::Ptr> applications;
        for (const auto &node : root->childObjects())
            applications.insert(node->displayName(), node);
        for (const char *check : row.checks) {
            // "Scribble" gives one part and checks the application's own box. "Scribble/cache"
            // gives two, and the second selects among its files.
            const QStringList parts = QString::fromUtf8(check).split(QLatin1Char('/'));
            const QVFileSystemNode::Ptr app = applications.value(parts.first());
            ASSERT_TRUE(app) << check;
            if (parts.size() == 1) {
                app->setCheckState(1);
                continue;
            }
            for (const auto &file : app->childObjects()) {
                // Compares two yes-or-no answers: is this a .plist file, and was "plist" asked
                // for. With "Scribble/cache" the preferences file gives true against false and is
                // skipped, while the cache gives false on both sides and is checked.
                if (file->path().endsWith(QStringLiteral(".plist")) == (parts.at(1) == QStringLiteral("plist")))
                    file->setCheckState(1);
            }
        }
        running = std::make_shared<tw::RunningApplicationsFake>(); // no requests of the rows before
        tw::RunningApplications::setShared(running);
        QList<tw::RunningApplication> instances;
        qint64 pid = 100;
        QHash<QString, qint64> pids;
        for (const char *name : row.running) {
            const QVFileSystemNode::Ptr app = applications.value(QString::fromUtf8(name));
            // The process numbers start at 101 and keep rising through both loops, so no two
            // instances of a row share one. With Notes and Scribble running, they get 101 and 102.
            pids.insert(QString::fromUtf8(name), ++pid);
            instances.append({pid, app->path() + QStringLiteral("/Contents/MacOS/x"), app->path(),
                              QStringLiteral("com.example.") + QString::fromUtf8(name).toLower()});
        }
        QList<qint64> elsewherePids;
        for (const char *name : row.elsewhere) {
            const QFileInfo app(applications.value(QString::fromUtf8(name))->path());
            // For a link this is the bundle it leads to. For the others it is a path under
            // Elsewhere that is not created on disk. The identifier is the same as the listed
            // application's, so only the bundle path tells the two apart.
            const QString bundle = app.isSymLink() ? app.canonicalFilePath()
                                                   : env().root() + QStringLiteral("/Elsewhere/") + app.fileName();
            elsewherePids.append(++pid);
            instances.append({pid, bundle + QStringLiteral("/Contents/MacOS/x"), bundle,
                              QStringLiteral("com.example.") + QString::fromUtf8(name).toLower()});
        }
        running->setApplications(instances);

        questions.clear();
        OPXAlertPresenter::pushNextAnswer(1000);
        tool->removeItems();
        ASSERT_TRUE(waitFor([this] { return tool->isRemoving(); }));
        ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
        // One alert for the whole removal: the quitting is part of the question and gets no
        // question of its own.
        ASSERT_EQ(questions.size(), 1);
        const QString added = QString::fromUtf8(row.added);
        EXPECT_EQ(questions.first().toStdString(),
                  (added.isEmpty() ? asked : asked + QLatin1Char(' ') + added).toStdString());
        QList<QUrl> quit;
        for (const char *name : row.quit)
            quit.append(applications.value(QString::fromUtf8(name))->URL());
        // Compared as a list, so the order counts. It has to equal this row's applications alone,
        // without those of earlier rows.
        EXPECT_EQ(tool->applicationsAskedToQuit(), quit);
        // A running application that is not named is left running, and so
        // is every copy running from another bundle.
        for (const char *name : row.running) {
            if (!added.contains(QString::fromUtf8(name))) {
                EXPECT_FALSE(running->terminateRequests().contains(pids.value(QString::fromUtf8(name)))) << name;
            }
        }
        for (const qint64 elsewhere : std::as_const(elsewherePids))
            EXPECT_FALSE(running->terminateRequests().contains(elsewhere)) << elsewhere;
        QList<qint64> quitPids;
        for (const char *name : row.quit)
            quitPids.append(pids.value(QString::fromUtf8(name)));
        // Checks one direction only: a request may go to no process outside the expected ones.
        // That every expected application was asked is covered by the comparison of the lists
        // above.
        for (const qint64 asked : running->terminateRequests())
            EXPECT_TRUE(quitPids.contains(asked)) << asked;
    }

    // On another tab the question is its own.
    tool->selectTab(QStringLiteral("Widgets"));
    // Applications are checked here too, so there would be names to add if the question looked at
    // the wrong tab.
    tool->applicationsRootNode()->setCheckState(1);
    questions.clear();
    OPXAlertPresenter::pushNextAnswer(1001);
    tool->removeItems();
    // No wait is needed, because the question is asked and answered within removeItems.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first().toStdString(), asked.toStdString());
}

// Two copies of one application (one identifier), one in the system's
// Applications folder and one in the user's: the rows read alike, their tool
// tips and previews say which bundle each is. With one copy running, removing
// the other promises no quit and quits nothing; both ways round.
TEST_F(UninstallerTool, TwoCopiesOfOneApplicationAreToldApartAndOnlyTheOneThatGoesCouldBeQuit)
{
    const QString identifier = QStringLiteral("com.example.runner");
    const QString system = application(QStringLiteral("Applications/Runner.app"), identifier);
    const QString user = application(QStringLiteral("Applications/Runner.app"), identifier, env().home());
    preferences().setNeedToCreateBackupsForZuriZodarezerazPlugin(false);
    QStringList questions;
    OPXAlertPresenter::setObserver([&questions](OPXAlert *alert) { questions.append(alert->informativeText()); });
    tool->show();
    QVBaseTabController *tab = tool->tabController(QStringLiteral("Applications"));
    QVBrowserPreviewViewController *preview = tab->previewController();
    for (const bool userCopyGoes : {true, false}) {
        SCOPED_TRACE(userCopyGoes ? "the user's copy goes" : "the system's copy goes");
        // The copy removed in the first round is still on disk, so the scan lists both again for
        // the second.
        scanToEnd();
        QVFileSystemTreeModel *model = tab->model();
        ASSERT_TRUE(waitFor([model] { return model->rowCount() == 2; }));
        QStringList told;
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = model->index(row, 0);
            EXPECT_EQ(index.data().toString(), QStringLiteral("Runner"));
            told << index.data(Qt::ToolTipRole).toString();
            tab->browser()->setCurrentIndex(index);
            ASSERT_TRUE(waitFor([preview] { return !preview->isCounting(); }));
            // The path in the preview has to agree with the tool tip, since the two rows have the
            // same name and nothing else tells the user which is which.
            EXPECT_EQ(preview->pathText(), told.last());
        }
        // Compared as sets, because the test does not rely on which of the two equally named rows
        // comes first.
        EXPECT_EQ(QSet<QString>(told.begin(), told.end()), (QSet<QString>{system, user}));

        const QString goes = userCopyGoes ? user : system;
        const QString runs = userCopyGoes ? system : user;
        running = std::make_shared<tw::RunningApplicationsFake>();
        tw::RunningApplications::setShared(running);
        // The copy that runs is the one that stays. It shares the identifier with the one that
        // goes, so a tool that matched by identifier alone would quit the wrong application.
        running->setApplications({{201, runs + QStringLiteral("/Contents/MacOS/Runner"), runs, identifier}});
        for (const auto &node : tool->applicationsRootNode()->childObjects())
            node->setCheckState(node->path() == goes ? 1 : 0);
        questions.clear();
        // The list still holds the copy sent in the previous round, and the comparison below
        // expects a single URL.
        removals.sent.clear();
        OPXAlertPresenter::pushNextAnswer(1000);
        tool->removeItems();
        ASSERT_TRUE(waitFor([this] { return tool->isRemoving(); }));
        ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
        EXPECT_EQ(questions, QStringList{QStringLiteral("All checked files and folders will be removed. Runner will be "
                                                        "removed with its files.")});
        EXPECT_TRUE(tool->applicationsAskedToQuit().isEmpty());
        EXPECT_TRUE(running->terminateRequests().isEmpty());
        // Exactly the chosen bundle. No support files were made for this identifier, so there is
        // nothing else to send.
        EXPECT_EQ(removals.sent, QList<QUrl>{QUrl::fromLocalFile(goes)});
    }
}

// After a removal the browser shows the applications that are left, each
// with its own files, whatever was open in it; the preview's name and path
// show whole.
TEST_F(UninstallerTool, AfterARemovalTheBrowserShowsWhatIsLeft)
{
    application(QStringLiteral("Applications/Scribble.app"), QStringLiteral("com.example.scribble"));
    application(QStringLiteral("Applications/Notes.app"), QStringLiteral("com.example.notes"));
    tw::test::TreeBuilder home(env().home());
    home.file(QStringLiteral("Library/Preferences/com.example.scribble.plist"), "p");
    home.file(QStringLiteral("Library/Caches/com.example.scribble/cache.db"), "c");
    home.file(QStringLiteral("Library/Preferences/com.example.notes.plist"), "p");
    scanToEnd();
    preferences().setNeedToCreateBackupsForZuriZodarezerazPlugin(false);
    // A fixed size gives the column view known room to lay out its columns, which are examined
    // further down.
    tool->resize(960, 600);
    tool->show();
    QVBaseTabController *tab = tool->tabController(QStringLiteral("Applications"));
    QVFileSystemTreeModel *model = tab->model();
    QColumnView *browser = tab->browser();
    ASSERT_TRUE(waitFor([model] { return model->rowCount() == 2; }));
    const QVFileSystemNode::Ptr root = tool->applicationsRootNode();
    root->setCheckState(0);
    QVFileSystemNode::Ptr scribble;
    for (const auto &node : root->childObjects()) {
        if (node->displayName() == QStringLiteral("Scribble"))
            scribble = node;
    }
    ASSERT_TRUE(scribble);
    ASSERT_EQ(scribble->countChildren(), 2);

    // The user opens Scribble, previews its preferences file and checks
    // both its files (which takes the application).
    const QModelIndex scribbleIndex = model->indexForNode(scribble.get());
    browser->setCurrentIndex(scribbleIndex);
    // Lets the browser open the application's column before a file in it is selected.
    QCoreApplication::processEvents();
    QModelIndex file;
    // The file is looked up by its ending, so the test does not depend on whether it is listed
    // before or after the cache.
    for (int row = 0; row < model->rowCount(scribbleIndex); ++row) {
        if (model->index(row, 0, scribbleIndex).data().toString().endsWith(QStringLiteral(".plist")))
            file = model->index(row, 0, scribbleIndex);
    }
    ASSERT_TRUE(file.isValid());
    browser->setCurrentIndex(file);
    for (const auto &child : scribble->childObjects())
        child->setCheckState(1);
    // With both children checked the application counts as checked as well, so its bundle is
    // removed although its own box was not touched.
    ASSERT_EQ(scribble->checkState(), 1);
    QCoreApplication::processEvents();

    OPXAlertPresenter::pushNextAnswer(1000);
    tool->removeItems();
    ASSERT_TRUE(waitFor([this] { return tool->isRemoving(); }));
    ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
    ASSERT_EQ(root->countChildren(), 1);
    const QVFileSystemNode::Ptr notes = root->childObjects().first();
    // Lets pending reloads and column updates finish. Before that, the browser may still show
    // columns of the removed application.
    QCoreApplication::processEvents();

    // Every list column shows the children of the node it stands for, and
    // only the first one the applications.
    QList<QListView *> columns;
    // QColumnView builds its columns as list views. Ones it has hidden are skipped, since what
    // matters is what the user can see.
    for (auto *column : browser->findChildren<QListView *>()) {
        if (column->isVisibleTo(browser))
            columns.append(column);
    }
    // The children are not necessarily found in the order they appear on screen. Sorting by x
    // makes index 0 the leftmost column, which the checks below rely on.
    std::sort(columns.begin(), columns.end(), [](QListView *a, QListView *b) { return a->x() < b->x(); });
    ASSERT_FALSE(columns.isEmpty());
    for (qsizetype at = 0; at < columns.size(); ++at) {
        SCOPED_TRACE(at);
        const QModelIndex top = columns.at(at)->rootIndex();
        EXPECT_EQ(top.isValid(), at > 0) << "only the first column lists the applications";
        // The first column has an invalid root index, and the model answers the root node for it,
        // so the same checks serve every column.
        QVFileSystemNode *parent = model->nodeForIndex(top);
        const QVFileSystemNode *up = parent;
        // Climbs to the top of the tree. A removed node has lost its parent, so the climb from one
        // of its columns would end there and not at the root.
        while (up->parent())
            up = up->parent();
        EXPECT_EQ(up, root.get()) << "a column of a removed node";
        // Fatal on purpose: the loop below uses the model's row numbers as positions in the list
        // of children, so the two counts must agree first.
        ASSERT_EQ(model->rowCount(top), parent->countChildren());
        for (int row = 0; row < model->rowCount(top); ++row)
            EXPECT_EQ(model->nodeForIndex(model->index(row, 0, top)), parent->childObjects().at(row).get());
    }
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Notes"));

    // Notes opens with its own file.
    browser->setCurrentIndex(model->index(0, 0));
    QCoreApplication::processEvents();
    ASSERT_EQ(model->rowCount(model->index(0, 0)), 1);
    // Compares the node itself and not its name, so a file left over from the removed application
    // could not pass for it.
    EXPECT_EQ(model->nodeForIndex(model->index(0, 0, model->index(0, 0))), notes->childObjects().first().get());
}
