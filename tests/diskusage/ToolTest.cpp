/*
 * Tests the disk usage tool from its cell, tree nodes and browser model up to whole scans and
 * removals, on temporary trees and with the helper check, the alerts and the removal requests
 * under the test's control. A removal test builds files, scans them to the end, checks nodes,
 * queues the answer to the question, presses the remove button and waits for the tool's signal
 * before it looks at anything. The answer has to be queued before the press. The hooks are static
 * and shared by all tools, so the fixture installs them before it makes a tool and clears them
 * after the tool is gone. Later tests swap in request classes that really delete, move or hold
 * back files, and compare disk, tree, question and closing line.
 */
#include "Classes/Plugins/DiskUsage/QVDiskUsageTreeModel.h"
#include "Classes/Plugins/DiskUsage/ui/OPXDiskUsageCell.h"
#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/KZPPathController.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Browser/QVBrowserPreviewViewController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressBandStack.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/support/MountNamespace.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QColumnView>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using tw::test::waitFor;

namespace {

// Makes a folder node without a parent. Used as the root of a tree it carries a whole path as its
// name, such as "/tmp/x y", and the nodes below it carry plain names.
QVDiskUsageFileNode::Ptr folderNode(const QString &name)
{
    auto node = QVDiskUsageFileNode::node();
    node->setName(name);
    node->setIsDirectory(true);
    return node;
}

// Builds a tree by hand, as a finished scan would leave it. Attaching a node and listing it are
// two steps: addChild() alone is enough for the node's URL, as the native URL test shows, while
// the children the browser shows are the list set through setChildObjects().
QVDiskUsageFileNode::Ptr addNode(const QVDiskUsageFileNode::Ptr &parent, const QString &name, quint64 size,
                                 bool folder = false)
{
    auto node = QVDiskUsageFileNode::node();
    node->setName(name);
    node->setIsDirectory(folder);
    parent->addChild(node);
    auto children = parent->childObjects();
    children.append(node);
    parent->setChildObjects(children);
    node->setScaningState(1);
    // Set once the node is attached, because sizes count towards the folders above: "small" made
    // with 10 and then given a file of 1 stands for 11 in its root. Zero leaves the size as the
    // new node has it.
    if (size)
        node->setSize(size);
    return node;
}

// Keeps the order of the nodes, so comparing the result checks the sorting as well as the
// contents.
QStringList names(const QList<QVDiskUsageFileNode::Ptr> &nodes)
{
    QStringList result;
    for (const auto &node : nodes)
        result.append(node->name());
    return result;
}

// Collects warnings logged while it lives.
class WarningLog {
public:
    // The lines are emptied before the handler goes in, so the log starts without those of an
    // earlier one. They are static because Qt takes a plain function as its handler; for the same
    // reason two logs must not be alive at once.
    WarningLog() { s_lines.clear(), m_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    // Nothing is passed on to the previous handler, so messages of every type stay out of the
    // test's output while the log lives, and only warnings are kept.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Keeps the label of each hit in the order sent; a hit without a label is kept as an empty string,
// so it still counts.
class RecordingClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { labels.append(hit.value(kOPXAnalyticsLabelKey).toString()); }
    QStringList labels;
};

// Holds one loaded tool and what its hooks answer. The hooks capture the fixture and read
// `selected` and `helperError` when they are called, so a test can change either one halfway
// through.
class DiskUsageTool : public tw::test::QuickCleanupTest {
protected:
    void SetUp() override
    {
        QuickCleanupTest::SetUp();
        analytics = std::make_shared<RecordingClient>();
        OPXAnalyticsClient::setShared(analytics);
        QVDiskUsagePlugin::setPreferencesController(&preferences());
        QVDiskUsagePlugin::setSelectionQuery([this] { return selected; });
        // Notes who asked for a restore point and hands back a null unit. An empty `unitOwners`
        // therefore proves that no restore point was asked for.
        QVDiskUsagePlugin::setBackupUnitFactory([this](const QVBackupOwner &owner) {
            unitOwners.append(owner.identifier);
            return QVFilesBackupUnitPtr();
        });
        // Answers at once, inside the call. Tests that need the time between the question and the
        // answer replace this with a check that stores `done`.
        OPXHelperCheck::setCheck([this](OPXHelperCheck::Done done) { done(helperError); });
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) { alerts.append(alert->messageText()); });
        requests = std::make_unique<tw::test::FakeRemovalRequests>();
        tool = std::make_unique<QVDiskUsagePlugin>();
        // Makes the browser, buttons and labels without showing a window; before this call
        // browser() is null.
        tool->loadViewIfNeeded();
        tool->resize(800, 600);
    }
    void TearDown() override
    {
        // The tool goes first, then the work it queued is waited for, then the events that work
        // posted are delivered. The requests and hooks are taken away only afterwards, so late
        // work does not meet a half-dismantled fixture.
        tool.reset();
        secondaryQueue().waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        requests.reset();
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        // The hooks capture this fixture, so they must be cleared before it is destroyed;
        // otherwise the next test's tool could call into freed memory.
        OPXHelperCheck::setCheck({});
        QVDiskUsagePlugin::setBackupUnitFactory({});
        QVDiskUsagePlugin::setSelectionQuery({});
        QVDiskUsagePlugin::setPreferencesController(nullptr);
        OPXAnalyticsClient::setShared(nullptr);
        QuickCleanupTest::TearDown();
    }

    // Each call gives a new builder on the same folder, so files added through separate calls land
    // in one tree.
    tw::test::TreeBuilder fixture() { return tw::test::TreeBuilder(env().base() + QStringLiteral("/scanned")); }

    void scanToEnd(const QString &path)
    {
        tool->scanDirectory(path);
        // Waiting for the start comes first: before the scan has begun the tool is not scanning
        // either, and the second wait alone could pass at once. A failed assertion here leaves
        // this helper only; the calling test runs on.
        ASSERT_TRUE(waitFor([this] { return tool->isScanning(); }));
        ASSERT_TRUE(waitFor([this] { return !tool->isScanning(); }));
    }

    // Looks at direct children only and gives null when the name is not there. Callers that use
    // the result without asking rely on the scan having listed that name.
    QVDiskUsageFileNode::Ptr child(const QVDiskUsageFileNode::Ptr &parent, const QString &name) const
    {
        for (const auto &node : parent->childObjects()) {
            if (node->name() == name)
                return node;
        }
        return nullptr;
    }

    // Presses the remove button with the confirming answer, 1000, already queued; the cancel test
    // queues 1001 instead. This returns before the removal is done, so callers wait for
    // removalFinished or removalRefused.
    void removeChecked()
    {
        OPXAlertPresenter::pushNextAnswer(1000);
        tool->removeButtonPressed();
    }

    std::shared_ptr<RecordingClient> analytics;
    std::unique_ptr<tw::test::FakeRemovalRequests> requests;
    // Empty means that the helper check passes; an error set here is what the next check answers.
    tw::OptionalError helperError;
    QStringList alerts;
    QStringList unitOwners;
    bool selected = true;
    std::unique_ptr<QVDiskUsagePlugin> tool;
};

} // namespace

// Pins the cell's layout, colour steps and size texts to exact numbers through its static
// functions, without a view.
TEST(DiskUsageCell, GeometryColoursAndTexts)
{
    const QRect frame(10, 20, 200, 30);
    EXPECT_EQ(OPXDiskUsageCell::rectForLabelColorForBounds(frame), QRect(10, 20, 220, 30));
    // The parts line up from the left edge at 10: the box is 24 wide, so the icon starts at 34.
    // The icon of 20 is centred in the height of 30, at 20 + (30 - 20) / 2 = 25. The name starts
    // at 60 and is 150 wide, which ends it at the frame's right edge, 210.
    EXPECT_EQ(OPXDiskUsageCell::checkboxFrameForBounds(frame), QRect(10, 20, 24, 30));
    EXPECT_EQ(OPXDiskUsageCell::iconRectForBounds(frame), QRect(34, 25, 20, 20));
    EXPECT_EQ(OPXDiskUsageCell::iconRectForBounds(QRect(0, 0, 100, 25)).y(), 2); // trunc(5 / 2)
    EXPECT_EQ(OPXDiskUsageCell::nameRectForBounds(frame), QRect(60, 21, 150, 18));
    EXPECT_EQ(OPXDiskUsageCell::sizeRectForBounds(frame), QRect(60, 37, 150, 30));

    using B = OPXDiskUsageCell::Background;
    // Both sides of each step are listed. A scanned item turns yellow at 1000 bytes, orange at a
    // million and red at a thousand million, decimal and with the step itself in the higher
    // colour. An item not scanned is white without a size and grey with one, however large; the
    // largest quint64 stays red and does not wrap.
    const struct {
        qint64 state;
        quint64 size;
        B colour;
    } rows[] = {
        {1, 0, B::Green},         {1, 999, B::Green},          {1, 1000, B::Yellow},
        {1, 999999, B::Yellow},   {1, 1000000, B::Orange},     {1, 999999999, B::Orange},
        {1, 1000000000, B::Red},  {1, ~0ULL, B::Red},          {0, 0, B::White},
        {0, 5, B::Grey},          {0, 5000000000ULL, B::Grey},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("state %1 size %2").arg(row.state).arg(row.size).toStdString());
        EXPECT_EQ(OPXDiskUsageCell::backgroundFor(row.state, row.size), row.colour);
    }
    // The tolerance is needed because QColor keeps the alpha as an integer, so 0.2 does not come
    // back exactly.
    EXPECT_NEAR(OPXDiskUsageCell::colorFor(B::Red).alphaF(), 0.2, 0.01);

    // The words appear only when both are zero. A scanned empty item shows a formatted zero, and
    // an unfinished one shows the size found so far.
    EXPECT_EQ(OPXDiskUsageCell::sizeString(0, 0), QStringLiteral("Not scanned"));
    EXPECT_EQ(OPXDiskUsageCell::sizeString(1, 0), LUNByteCountFormatter::stringFromByteCount(0, 0));
    EXPECT_EQ(OPXDiskUsageCell::sizeString(0, 1500), LUNByteCountFormatter::stringFromByteCount(1500, 0));
}

TEST(DiskUsageCell, CheckBoxPressTogglesTheSubtreeExceptInTheSupportFolder)
{
    tw::test::TempEnvironment env;
    auto root = folderNode(QStringLiteral("/r"));
    auto folder = addNode(root, QStringLiteral("a"), 0, true);
    auto inner = addNode(folder, QStringLiteral("x"), 10);
    addNode(folder, QStringLiteral("y"), 10);
    const QString support = KZPPathController::supportDirectoryPath();
    ASSERT_TRUE(QDir().mkpath(support)); // a folder on disk, so the browser opens it
    // Named by the path of the support folder's parent, so that the node below it stands for the
    // real support folder and the cell can recognise it.
    auto library = folderNode(QFileInfo(support).path());
    auto supportNode = addNode(library, QFileInfo(support).fileName(), 0, true);
    auto kept = addNode(supportNode, QStringLiteral("Backups"), 5);

    QVDiskUsageTreeModel model([&root] { return root; });
    QVDiskUsageTreeModel supportModel([&library] { return library; });
    OPXDiskUsageCell cell;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 30);
    // Sends a left press straight to the cell. The default point (5, 10) lies in the check box,
    // which takes the first 24 pixels of the row.
    const auto press = [&](QAbstractItemModel &in, const QModelIndex &index, QPoint at = {5, 10}) {
        QMouseEvent event(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        EXPECT_FALSE(cell.editorEvent(&event, &in, option, index)); // the row is still selected
    };

    const QModelIndex a = model.index(0, 0);
    // One press on the folder reaches its children, and the root becomes checked too, since the
    // folder is its only child.
    press(model, a);
    EXPECT_EQ(folder->checkState(), 1);
    EXPECT_EQ(inner->checkState(), 1);
    EXPECT_EQ(root->checkState(), 1);
    press(model, a);
    EXPECT_EQ(inner->checkState(), 0);
    // With one of two children checked the folder is mixed, -1, which is the state the next press
    // starts from.
    inner->updateCheckState(true);
    ASSERT_EQ(folder->checkState(), -1);
    press(model, a); // mixed → unchecked
    EXPECT_EQ(inner->checkState(), 0);
    EXPECT_EQ(folder->checkState(), 0);
    press(model, a, {100, 10}); // outside the box
    EXPECT_EQ(folder->checkState(), 0);

    // Both the entry inside the support folder and the support folder itself are pressed; neither
    // may become checked, so the tool's own data cannot be chosen for removal through its box.
    const QModelIndex backups = supportModel.index(0, 0, supportModel.index(0, 0));
    ASSERT_TRUE(backups.isValid());
    press(supportModel, backups);
    EXPECT_EQ(kept->checkState(), 0);
    press(supportModel, supportModel.index(0, 0));
    EXPECT_EQ(supportNode->checkState(), 0);
}

// Changes the nodes behind the model's back, as the scan and the removal do, and checks that
// reloadNodes() brings rows, text and persistent indexes into line.
TEST(DiskUsageBrowser, ModelFollowsSortsRemovalsAndNewRoots)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.base() + QStringLiteral("/r"));
    tree.dir(QStringLiteral("small"));
    tree.dir(QStringLiteral("big"));
    auto root = folderNode(tree.base());
    auto small = addNode(root, QStringLiteral("small"), 10, true);
    auto big = addNode(root, QStringLiteral("big"), 0, true);
    addNode(small, QStringLiteral("f"), 1);
    QVDiskUsageFileNode::Ptr current = root;
    QVDiskUsageTreeModel model([&current] { return current; });
    EXPECT_FALSE(model.hasChildren(model.index(0, 0, model.index(0, 0)))) << "a file is a leaf";
    // From here on the tester checks the model at each of its signals and aborts on a breach, such
    // as rows that change without being announced.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(model.rowCount(), 2);
    // The browser's open columns hang on such an index, so the model has to move it when the rows
    // are reordered.
    const QPersistentModelIndex smallIndex = model.index(0, 0);
    ASSERT_EQ(model.rowCount(smallIndex), 1);

    // Gives "big" 500 against the 11 of "small", so sorting swaps the two rows. The model learns
    // of the new order only through the reload that follows.
    addNode(big, QStringLiteral("g"), 500);
    root->sortChildrenBySize();
    model.reloadNodes({});
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("big"));
    EXPECT_EQ(smallIndex.row(), 1); // the open column follows its folder
    EXPECT_EQ(model.nodeForIndex(smallIndex), small);

    // One folder goes and one file comes between two reloads. The count stays at 2, so the row's
    // text is checked as well to show that the rows were really exchanged.
    root->removeNode(big.get());
    auto later = addNode(root, QStringLiteral("later"), 3);
    model.reloadNodes({});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("later"));
    // The 10 and 1 of "small" and the 3 of "later"; the 500 bytes under "big" left together with
    // it.
    EXPECT_EQ(root->size(), 14u);

    // The model asks its function for the root and keeps none of its own, so changing `current` is
    // enough to have it show another tree, here an empty one.
    current = folderNode(QStringLiteral("/other"));
    model.reloadNodes({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(DiskUsageTree, NativeURLKeepsBytesThatAreNotUTF8)
{
    auto root = folderNode(QStringLiteral("/tmp/x y"));
    auto node = QVDiskUsageFileNode::node();
    // The byte E9 alone is not valid UTF-8, and "%20" is part of the name, not an encoded space.
    // To survive, the percent sign itself has to be encoded, so the wire form ends in
    // "caf%E9%2520.txt" and decodes back to the same bytes.
    node->setNativeName(QByteArray("caf\xe9%20.txt"));
    root->addChild(node);
    const QUrl url = node->nativeURL();
    // What the helper reads back from the wire form of the URL.
    const QUrl received(url.toString(QUrl::FullyEncoded));
    EXPECT_EQ(QByteArray::fromPercentEncoding(received.path(QUrl::FullyEncoded).toLatin1()),
              QByteArray("/tmp/x y/caf\xe9%20.txt"));
}

// Goes through the argument counts: three scan the home folder, four scan the folder named last,
// and a path that is a file or a count of five only logs a warning.
TEST_F(DiskUsageTool, LaunchArgumentsAndPathsThatAreNoFolder)
{
    const QString file = fixture().file(QStringLiteral("plain.txt"), "x");
    WarningLog log;
    tool->handleCommandLineArguments({QStringLiteral("Tidewell"), QStringLiteral("-plugin"), QStringLiteral("DiskUsage"),
                                      file});
    const QStringList five{QStringLiteral("Tidewell"), QStringLiteral("-plugin"), QStringLiteral("DiskUsage"),
                           QStringLiteral("a"), QStringLiteral("b")};
    tool->handleCommandLineArguments(five);
    // Gives a scan that was merely posted the chance to start, so that the two checks after it
    // mean something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tool->isScanning());
    EXPECT_FALSE(tool->rootNode());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Disk Usage: %1 is not a directory").arg(file)));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Disk Usage: Unexpected number of arguments: (%1)")
                                         .arg(five.join(QStringLiteral(", ")))));

    // Three arguments scan the home folder; four the folder named.
    fixture().fileOfSize(QStringLiteral("only/a"), 10);
    tool->handleCommandLineArguments({QStringLiteral("Tidewell"), QStringLiteral("-plugin"), QStringLiteral("DiskUsage"),
                                      fixture().path(QStringLiteral("only"))});
    // The root is asked for too: it is null until a scan begins, and until then the tool is not
    // scanning either.
    ASSERT_TRUE(waitFor([this] { return tool->rootNode() && !tool->isScanning(); }));
    EXPECT_EQ(tool->rootNode()->name(), fixture().path(QStringLiteral("only")));
    // Rescan sizes that folder again, as it is now.
    const QVDiskUsageFileNode::Ptr opened = tool->rootNode();
    fixture().fileOfSize(QStringLiteral("only/b"), 5);
    tool->scanButtonPressed();
    ASSERT_TRUE(waitFor([this, opened] { return tool->rootNode() != opened && !tool->isScanning(); }));
    EXPECT_EQ(tool->rootNode()->name(), fixture().path(QStringLiteral("only")));
    // The 10 bytes of the first file and the 5 added since, which shows that the folder was read
    // again.
    EXPECT_EQ(tool->rootNode()->size(), 15u);
    tool->handleCommandLineArguments({QStringLiteral("Tidewell"), QStringLiteral("-plugin"), QStringLiteral("DiskUsage")});
    // The tool already has a root and is idle, so the new scan is recognised by its root's name.
    // The second wait lets it finish before the fixture is taken down.
    ASSERT_TRUE(waitFor([this] { return tool->rootNode()->name() == env().home(); }));
    ASSERT_TRUE(waitFor([this] { return !tool->isScanning(); }));
}

// A folder handed over before the tool was ever shown: the scan makes the
// screens the tree is shown in.
TEST_F(DiskUsageTool, CommandLineMakesTheScreensOfAToolNotShownYet)
{
    fixture().fileOfSize(QStringLiteral("only/a"), 10);
    // A tool of its own, because the fixture's has its view loaded already.
    QVDiskUsagePlugin fresh;
    EXPECT_FALSE(fresh.isViewLoaded());
    EXPECT_EQ(fresh.browser(), nullptr);
    fresh.handleCommandLineArguments({QStringLiteral("Tidewell"), QStringLiteral("-plugin"), QStringLiteral("DiskUsage"),
                                      fixture().path(QStringLiteral("only"))});
    ASSERT_TRUE(waitFor([&fresh] { return fresh.rootNode() && !fresh.isScanning(); }));
    ASSERT_TRUE(fresh.isViewLoaded());
    // The rows arrive with a reload that can come after the scan's end, so they are waited for;
    // the folder holds the single file "a".
    EXPECT_TRUE(waitFor([&fresh] { return fresh.browser()->model()->rowCount() == 1; }));
    EXPECT_TRUE(fresh.folderLabel()->text().contains(fixture().path(QStringLiteral("only"))));
    EXPECT_EQ(fresh.rescanButton()->text(), QStringLiteral("Rescan"));
}

// Follows one scan from the first button label to the sorted tree, then opens a folder, selects a
// file and scans again.
TEST_F(DiskUsageTool, ScanSizesSortsAndEndsWhenEveryTopLevelFolderIsScanned)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("small/a"), 10);
    tree.fileOfSize(QStringLiteral("big/deep/er/b"), 5000);
    tree.fileOfSize(QStringLiteral("big/c"), 100);
    tree.fileOfSize(QStringLiteral("top.bin"), 700);
    tree.dir(QStringLiteral("empty"));
    tool->show();
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Start Scan"));

    tool->scanDirectory(tree.base());
    ASSERT_TRUE(waitFor([this] { return tool->isScanning(); }));
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Stop"));
    // While the scan runs the progress band is up, the button offers to stop and nothing can be
    // removed; the same three are looked at again after the end or in the tests of removal.
    EXPECT_TRUE(tool->bandStack()->isBandShown());
    EXPECT_FALSE(tool->removeButton()->isEnabled());
    ASSERT_TRUE(waitFor([this] { return !tool->isScanning(); }));
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Rescan"));
    EXPECT_FALSE(tool->bandStack()->isBandShown());
    EXPECT_FALSE(tool->reloadBrowserTimer());

    const auto root = tool->rootNode();
    // The sum of all files at every depth: 10 + 5000 + 100 + 700.
    EXPECT_EQ(root->size(), 5810u);
    EXPECT_EQ(root->scaningState(), 1);
    // Largest first: 5100 bytes in "big", then 700, 10 and 0. The empty folder is listed as well.
    EXPECT_EQ(names(root->childObjects()), (QStringList{QStringLiteral("big"), QStringLiteral("top.bin"),
                                                         QStringLiteral("small"), QStringLiteral("empty")}));
    // The browser's rows follow the sorted tree once the reload the scan's
    // end posted has run (until then they may hold an earlier order).
    ASSERT_TRUE(waitFor([this] {
        return tool->model()->rowCount() == 4 && tool->model()->index(0, 0).data().toString() == QStringLiteral("big");
    }));

    // Opening a folder sorts its children, larger first.
    const QModelIndex big = tool->model()->index(0, 0);
    // The folder "deep" holds 5000 bytes and comes before "c" with 100, although that size lies
    // two levels further down.
    tool->browser()->setCurrentIndex(big);
    ASSERT_TRUE(waitFor([this, big] { return tool->model()->rowCount(big) == 2; }));
    EXPECT_EQ(tool->model()->index(0, 0, big).data().toString(), QStringLiteral("deep"));

    // A leaf shows the preview; the rescan button's labels are recorded.
    tool->browser()->setCurrentIndex(tool->model()->index(1, 0));
    EXPECT_EQ(tool->previewViewController()->representedObject(), child(root, QStringLiteral("top.bin")));
    tool->scanButtonPressed();
    ASSERT_TRUE(waitFor([this] { return !tool->isScanning() && tool->rootNode() != nullptr; }));
    // One label in all: the scan started through scanDirectory() recorded none, only the press of
    // the button did.
    EXPECT_EQ(analytics->labels, QStringList{QStringLiteral("diskUsageRescanButton")});
}

// Without subfolders there is no folder whose end the scan could wait for, so it has to end from
// the one listing of the root. The same tool does both rounds, and the second replaces the first
// tree.
TEST_F(DiskUsageTool, FilesOnlyAndEmptyFoldersEndAfterOneListing)
{
    for (const bool withFiles : {true, false}) {
        SCOPED_TRACE(withFiles);
        auto tree = tw::test::TreeBuilder(env().base() + (withFiles ? QStringLiteral("/files") : QStringLiteral("/none")));
        // An empty name makes the scanned folder itself, which the round without files needs.
        tree.dir(QString());
        if (withFiles) {
            tree.fileOfSize(QStringLiteral("a"), 3);
            tree.fileOfSize(QStringLiteral("b"), 4);
        }
        scanToEnd(tree.base());
        EXPECT_EQ(tool->rootNode()->size(), withFiles ? 7u : 0u);
        EXPECT_EQ(tool->rootNode()->countChildren(), withFiles ? 2 : 0);
        EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Rescan"));
    }
}

TEST_F(DiskUsageTool, StopLeavesUnfinishedFoldersNotScannedAndListsNoMore)
{
    auto tree = fixture();
    QString chain;
    // A chain of 600 nested folders keeps the scan busy long enough to be stopped on the way. The
    // path stays at about 1200 characters, below the Linux limit of 4096.
    for (int level = 0; level < 600; ++level)
        chain += QStringLiteral("d/");
    tree.fileOfSize(chain + QStringLiteral("f"), 1);
    tree.fileOfSize(QStringLiteral("x"), 2);
    tool->scanDirectory(tree.base());
    ASSERT_TRUE(waitFor([this] { return tool->isScanning(); }));
    tool->scanButtonPressed(); // reads "Stop"
    EXPECT_FALSE(tool->isScanning());
    EXPECT_EQ(tool->rescanButton()->text(), QStringLiteral("Rescan"));
    EXPECT_EQ(analytics->labels, QStringList{QStringLiteral("diskUsageStopScanButton")});

    // Counts the root and all nodes listed below it, with a list of pending nodes in place of
    // recursion.
    const auto countNodes = [](const QVDiskUsageFileNode::Ptr &root) {
        int count = 0;
        QList<QVDiskUsageFileNode::Ptr> pending{root};
        while (!pending.isEmpty()) {
            const auto node = pending.takeLast();
            ++count;
            pending.append(node->childObjects());
        }
        return count;
    };
    const auto root = tool->rootNode();
    // The first pause lets work that was under way at the stop run out; the count must then hold
    // through the second. Fewer than 600 shows that the stop came before the whole chain was
    // listed.
    QTest::qWait(300);
    const int listed = countNodes(root);
    QTest::qWait(300);
    EXPECT_EQ(countNodes(root), listed); // nothing listed after the stop
    EXPECT_LT(listed, 600);
    // A folder whose scan was cut short stays at state 0, which the cell shows as not scanned.
    EXPECT_EQ(root->scaningState(), 0);
    // The tree can still be browsed and checked.
    if (const auto d = child(root, QStringLiteral("d"))) {
        EXPECT_EQ(d->scaningState(), 0);
        d->updateCheckState(true);
        tool->updateRemoveButton();
        EXPECT_TRUE(tool->removeButton()->isEnabled());
    }
}

// Counts reloads across the two conditions that hold them back: another tool being selected and a
// removal under way.
TEST_F(DiskUsageTool, TimerReloadsOnlyWhileSelectedAndNotRemoving)
{
    selected = false;
    const int before = tool->columnReloadCount();
    tool->reloadBrowserColumn();
    EXPECT_EQ(tool->columnReloadCount(), before);
    selected = true;
    tool->reloadBrowserColumn();
    EXPECT_EQ(tool->columnReloadCount(), before + 1);
    tool->setRemoving(true);
    tool->reloadBrowserColumn();
    tool->setRemoving(false);
    // One from the call while selected, none from the call during the removal, and one that
    // setRemoving(false) makes itself, so that the browser catches up.
    EXPECT_EQ(tool->columnReloadCount(), before + 2); // only the reload after the removal
}

// Removes two folders of which one is refused, then a third with restore points switched on.
TEST_F(DiskUsageTool, RemovalTakesRemovedNodesOutAndKeepsFailedOnes)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("keep/a"), 10);
    tree.fileOfSize(QStringLiteral("gone/b"), 300);
    tree.fileOfSize(QStringLiteral("fail/c"), 20);
    preferences().setNeedToCreateBackupsForDiskUsagePlugin(false);
    scanToEnd(tree.base());
    const auto root = tool->rootNode();
    const auto gone = child(root, QStringLiteral("gone"));
    const auto fail = child(root, QStringLiteral("fail"));
    gone->updateCheckState(true);
    fail->updateCheckState(true);
    // The request for this path is answered with a failure; the folder's node must then stay in
    // the tree, still checked, so that the user can try again.
    requests->failingPaths.insert(tree.path(QStringLiteral("fail")));
    tool->updateRemoveButton();
    ASSERT_TRUE(tool->removeButton()->isEnabled());

    // Made before the press, so the signal cannot slip past between the press and the wait.
    QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
    removeChecked();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(unitOwners.isEmpty()); // backup off: no restore point
    EXPECT_EQ(requests->indexSaves, 1); // the index is saved all the same
    QStringList sent;
    for (const auto &request : requests->requests) {
        EXPECT_EQ(request.kind, QStringLiteral("remove"));
        sent.append(request.url.toLocalFile());
    }
    sent.sort();
    EXPECT_EQ(sent, (QStringList{tree.path(QStringLiteral("fail")), tree.path(QStringLiteral("gone"))}));
    // The larger one first, 20 bytes before 10. The 300 bytes of "gone" have left the root's size
    // as well, which leaves 30.
    EXPECT_EQ(names(root->childObjects()), (QStringList{QStringLiteral("fail"), QStringLiteral("keep")}));
    EXPECT_EQ(root->size(), 30u);
    EXPECT_EQ(fail->checkState(), 1);
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_FALSE(tool->removeButton()->isEnabled()); // until the next click
    EXPECT_TRUE(tool->rescanButton()->isEnabled());
    EXPECT_EQ(analytics->labels.last(), QStringLiteral("diskUsageRemoveButton"));

    // With the switch on the removal goes into a restore point of the tool.
    preferences().setNeedToCreateBackupsForDiskUsagePlugin(true);
    child(root, QStringLiteral("keep"))->updateCheckState(true);
    removeChecked();
    ASSERT_TRUE(finished.wait(5000));
    // The factory is asked once, with the tool's own identifier as the owner.
    EXPECT_EQ(unitOwners, QStringList{QStringLiteral("DiskUsage")});
}

// Selects a file as a user does, checks the preview's fields, then removes the folder around that
// file and expects the preview to be emptied and the summary to be filled.
TEST_F(DiskUsageTool, ThePreviewShowsTheSelectedFileUntilItIsRemovedAndTheScreenNamesTheFolder)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("gone/b.txt"), 300);
    tree.fileOfSize(QStringLiteral("fail/c"), 20);
    tree.fileOfSize(QStringLiteral("top.bin"), 700);
    preferences().setNeedToCreateBackupsForDiskUsagePlugin(false);
    tool->show();
    scanToEnd(tree.base());
    EXPECT_TRUE(tool->folderLabel()->text().contains(tree.base())) << tool->folderLabel()->text().toStdString();
    EXPECT_FALSE(tool->folderLabel()->isHidden());

    // A file inside a folder: every field of the preview is filled.
    QVBrowserPreviewViewController *preview = tool->previewViewController();
    QVDiskUsageTreeModel *model = tool->model();
    // The rows as sorted at the scan's end (the reload it posts may not have
    // run yet).
    ASSERT_TRUE(waitFor([model] {
        return model->rowCount() == 3 && model->index(0, 0).data().toString() == QStringLiteral("top.bin")
            && model->index(1, 0).data().toString() == QStringLiteral("gone");
    }));
    QModelIndex gone;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == QStringLiteral("gone"))
            gone = model->index(row, 0);
    }
    ASSERT_TRUE(gone.isValid());
    tool->browser()->setCurrentIndex(gone);
    ASSERT_TRUE(waitFor([model, gone] { return model->rowCount(gone) == 1; }));
    // Clicked as a person would, in the column that lists the folder (the
    // browser opens it on a later turn).
    QAbstractItemView *column = nullptr;
    // QColumnView shows each level in a view of its own, and the right one is known by its root
    // index being the folder.
    ASSERT_TRUE(waitFor([&] {
        for (auto *view : tool->browser()->findChildren<QAbstractItemView *>()) {
            if (view->rootIndex() == gone)
                column = view;
        }
        return column != nullptr;
    }));
    const QModelIndex file = model->index(0, 0, gone);
    // The point lies 40 pixels right of the row's centre, well clear of the check box at its left
    // end, so the click selects the file and does not check it.
    QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualRect(file).center() + QPoint(40, 0));
    ASSERT_TRUE(waitFor([preview] { return preview->isVisible(); }));
    EXPECT_EQ(preview->nameText(), QStringLiteral("b.txt"));
    EXPECT_EQ(preview->pathText(), tree.path(QStringLiteral("gone/b.txt")));
    EXPECT_EQ(preview->sizeText(), LUNByteCountFormatter::stringFromByteCount(300, 0));
    EXPECT_TRUE(preview->canReveal());

    // Its folder removed (the other checked folder failing): the preview lets
    // go, and the header says what went.
    const auto root = tool->rootNode();
    child(root, QStringLiteral("gone"))->updateCheckState(true);
    // Checked too, but refused by the fake requests, so the summary may count neither the item nor
    // its 20 bytes.
    child(root, QStringLiteral("fail"))->updateCheckState(true);
    requests->failingPaths.insert(tree.path(QStringLiteral("fail")));
    tool->updateRemoveButton();
    QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
    removeChecked();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(preview->representedObject());
    EXPECT_TRUE(preview->nameText().isEmpty());
    EXPECT_TRUE(preview->sizeText().isEmpty());
    EXPECT_FALSE(preview->canReveal());
    EXPECT_EQ(tool->removalSummary(),
              QStringLiteral("1 item removed: gone. Amount of hard disk space recovered: 300 bytes."));
}

// Covers the two ways out before anything is sent: the user declines, or the helper check reports
// an error. One check at the end proves for both that no request was made.
TEST_F(DiskUsageTool, FailedHelperCheckOrCancelSendsNothing)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("a"), 10);
    scanToEnd(tree.base());
    tool->rootNode()->updateCheckState(true);

    OPXAlertPresenter::pushNextAnswer(1001);
    tool->removeButtonPressed();
    // The question comes once what would go has been read on disk.
    ASSERT_TRUE(waitFor([] { return OPXAlertPresenter::queuedAnswerCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_TRUE(tool->removeButton()->isEnabled());

    // Read by the check installed in SetUp() when it next runs, so no new hook is needed.
    helperError = tw::Error(QStringLiteral("OPXErrorDomain"), 7, QStringLiteral("The helper is not installed"));
    QSignalSpy refused(tool.get(), &QVDiskUsagePlugin::removalRefused);
    removeChecked();
    // The signal may already have come, and wait() sees only signals that arrive after it starts;
    // the count is therefore looked at first.
    ASSERT_TRUE(refused.count() == 1 || refused.wait(2000));
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("The helper is not installed"));
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_TRUE(requests->requests.isEmpty());
    EXPECT_TRUE(alerts.contains(QStringLiteral("Disk Usage could not remove the checked items")));
}

// --- What a removal takes: the nodes checked at the confirmation -------------

TEST_F(DiskUsageTool, TheRemovalTakesTheNodesCheckedAtTheConfirmationWhileTheHelperCheckWaits)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("keep/a"), 10);
    tree.fileOfSize(QStringLiteral("gone/b"), 300);
    tree.fileOfSize(QStringLiteral("also/c"), 20);
    preferences().setNeedToCreateBackupsForDiskUsagePlugin(false);
    scanToEnd(tree.base());
    const auto root = tool->rootNode();
    child(root, QStringLiteral("gone"))->updateCheckState(true);
    child(root, QStringLiteral("also"))->updateCheckState(true);
    OPXHelperCheck::Done pending;
    // Stores the completion and does not call it, which leaves the removal waiting until the test
    // answers. `pending` is a local taken by reference, so this hook must not outlive the test;
    // TearDown() clears it.
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });

    QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
    removeChecked();
    ASSERT_TRUE(waitFor([&pending] { return bool(pending); }));
    EXPECT_TRUE(tool->isRemoving());
    // While the removal waits, the tree cannot be changed through the window, nor can a scan
    // replace the tree beneath it.
    for (QWidget *control : std::initializer_list<QWidget *>{tool->browser(), tool->rescanButton(),
                                                             tool->removeButton(), tool->backupCheckbox()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();

    // Checks changed meanwhile and a second press change nothing.
    child(root, QStringLiteral("keep"))->updateCheckState(true);
    child(root, QStringLiteral("also"))->updateCheckState(false);
    // The second press must not ask again: one alert in all, and the answer queued here stays
    // unused until TearDown() clears it.
    removeChecked();
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.size(), 1);

    // Taken out before it is called, so that a second helper check would show itself by filling
    // `pending` again.
    auto answer = std::move(pending);
    answer(std::nullopt);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
    QStringList sent;
    for (const auto &request : requests->requests)
        sent.append(request.url.toLocalFile());
    sent.sort();
    // "also" goes although it was unchecked in the meantime, and "keep" stays although it was
    // checked.
    EXPECT_EQ(sent, (QStringList{tree.path(QStringLiteral("also")), tree.path(QStringLiteral("gone"))}));
    EXPECT_FALSE(pending);
    EXPECT_TRUE(tool->browser()->isEnabled());
    EXPECT_TRUE(tool->rescanButton()->isEnabled());
}

TEST_F(DiskUsageTool, ARefusedHelperCheckGivesTheControlsBack)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("a"), 10);
    scanToEnd(tree.base());
    tool->rootNode()->updateCheckState(true);
    OPXHelperCheck::Done pending;
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });
    removeChecked();
    ASSERT_TRUE(waitFor([&pending] { return bool(pending); }));
    EXPECT_FALSE(tool->rescanButton()->isEnabled());

    auto answer = std::move(pending);
    answer(tw::Error(QStringLiteral("OPXErrorDomain"), 7, QStringLiteral("not now")));
    // Looked at right after the answer, without a turn of the event loop: the refusal takes effect
    // within the call. The remove button comes back too, since the file is still checked.
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_TRUE(requests->requests.isEmpty());
    EXPECT_TRUE(tool->browser()->isEnabled());
    EXPECT_TRUE(tool->rescanButton()->isEnabled());
    EXPECT_TRUE(tool->removeButton()->isEnabled());
}

// --- What a removal takes: never more than the browser listed -----------------

namespace {

// Removals and restore points that act on disk: a removed path is deleted, a
// path moved into the restore point goes into `restoreFolder`.
class DiskRemovalRequests : public tw::test::FakeRemovalRequests {
public:
    explicit DiskRemovalRequests(QString restore) : restoreFolder(std::move(restore)) {}
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        const QFileInfo info(url.toLocalFile());
        // isDir() follows links, so the second test is what keeps a link to a folder from having
        // its target emptied; the link itself is removed as a file.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
        // The disk is changed first and the completion handed on afterwards, so whatever the tool
        // reads when it is told finds the new state.
        FakeRemovalRequests::removeFile(url, std::move(completion), userInfo);
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        QDir().mkpath(restoreFolder);
        // What is moved lands side by side under its own file name, so the items of one case need
        // different names. The folder is made on the first move, and its absence later proves that
        // nothing was moved.
        QDir().rename(url.toLocalFile(), restoreFolder + QLatin1Char('/') + url.fileName());
        FakeRemovalRequests::moveIntoBackup(unit, url, std::move(completion), userInfo);
    }
    QString restoreFolder;
};

// Every file and folder below `base`, relative, sorted.
QStringList onDisk(const QString &base)
{
    QStringList found;
    // Hidden and system entries are asked for so that broken links, such as one that points to
    // itself, are listed too. Links are not followed, so a link to a folder counts as one entry.
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(base).relativeFilePath(it.next()));
    // Plain code point order, in which "." sorts before "/": "G.moved" and its contents follow
    // "G". The expected lists of the cases have to be written in this order.
    found.sort();
    return found;
}

// Adds up sizes name by name, so a file with two names below `base` counts twice. The cases make
// up for that with `sharedBytes`.
quint64 bytesBelow(const QString &base)
{
    quint64 total = 0;
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += quint64(QFileInfo(it.next()).size());
    return total;
}

} // namespace

// A folder goes whole only when everything in it on disk was listed (and, so,
// is checked); otherwise its checked listed entries go, and it stays with
// whatever was not listed. The question, the closing line and the restore
// point all count what went; the closing line names what the question named,
// and a kept folder is then unchecked and shows the size of what it holds.
TEST_F(DiskUsageTool, AFolderGoesWholeOnlyWhenEverythingInItWasListed)
{
    // The scanned tree of every case: F/f (300), G/a (100), G/b (200), G/sub/c (400).
    struct Step {
        const char *path;
        bool checked;
    };
    // A folder that was named as kept, and how its node has to look afterwards. With G/new and
    // G/sub/new of 50 bytes each left behind, G shows 100 and still lists "sub", while "sub" shows
    // 50 and lists nothing.
    struct Kept {
        const char *path;
        quint64 shownSize; // after the removal
        int listed = 0;    // the children it still lists
    };
    using Names = std::vector<const char *>;
    // Each case starts from the same 1000 bytes, 300 in F and 700 in G, and runs twice: removed
    // for good and moved into a restore point. Both runs must leave the same disk, question and
    // closing line.
    const struct Case {
        const char *title;
        // Carried out in order, so a case can uncheck a child and check it again.
        std::vector<Step> checks;
        Names addedFiles; // made after the scan (50 bytes each)
        bool rescan;      // scanned again after the additions
        Names left;       // on disk afterwards
        Names namesGone;  // what went, in the question's order
        // What the removal frees, which is less than the sizes listed when a file keeps a name
        // elsewhere: G lists 700 bytes and frees 500 if its "b" of 200 lives on outside.
        quint64 bytes;
        const char *kept; // the question's last sentence
        const char *closing;
        std::vector<Kept> keptAfter;
        const char *nowALink = nullptr; // a folder moved to "<name>.moved" after the scan, a link to it in its place
        const char *nowALoop = nullptr; // the same, with a link to itself in its place
        const char *linkedOutside = nullptr; // a file given a second name outside the scanned folder before the scan
        const char *linkedInside = nullptr;  // "F/f G/f2": a second name in the scanned folder before the scan
        quint64 sharedBytes = 0; // a restore point's files, name by name, beyond `bytes`: those with another name
    } cases[] = {
        {"a lone checked file takes its folder", {{"F/f", true}}, {}, false,
         {"G", "G/a", "G/b", "G/sub", "G/sub/c"}, {"F"}, 300, "",
         "1 item removed: F. Amount of hard disk space recovered: 300 bytes.", {}},
        {"a lone checked file, a file made after the scan", {{"F/f", true}}, {"F/new"}, false,
         {"F", "F/new", "G", "G/a", "G/b", "G/sub", "G/sub/c"}, {"f"}, 300,
         "F was kept: it holds items that were not listed.",
         "1 item removed: f. Amount of hard disk space recovered: 300 bytes. F was kept: it holds items that were "
         "not listed.",
         {{"F", 50}}},
        {"a lone checked file, a folder made after the scan", {{"F/f", true}}, {"F/late/x"}, false,
         {"F", "F/late", "F/late/x", "G", "G/a", "G/b", "G/sub", "G/sub/c"}, {"f"}, 300,
         "F was kept: it holds items that were not listed.",
         "1 item removed: f. Amount of hard disk space recovered: 300 bytes. F was kept: it holds items that were "
         "not listed.",
         {{"F", 50}}},
        {"every listed child checked", {{"G/a", true}, {"G/b", true}, {"G/sub/c", true}}, {}, false,
         {"F", "F/f"}, {"G"}, 700, "", "1 item removed: G. Amount of hard disk space recovered: 700 bytes.", {}},
        {"every listed child checked, a file made deeper", {{"G/a", true}, {"G/b", true}, {"G/sub/c", true}},
         {"G/sub/new"}, false, {"F", "F/f", "G", "G/sub", "G/sub/new"}, {"a", "b", "c"}, 700,
         "G, sub were kept: they hold items that were not listed.",
         "3 items removed: a, b, c. Amount of hard disk space recovered: 700 bytes. G, sub were kept: they hold "
         "items that were not listed.",
         {{"G", 50, 1}, {"G/sub", 50}}},
        // Kept inside a kept folder: each shows what it holds, both unchecked.
        {"the folder's own box, files made in it and in a subfolder", {{"G", true}}, {"G/new", "G/sub/new"}, false,
         {"F", "F/f", "G", "G/new", "G/sub", "G/sub/new"}, {"a", "b", "c"}, 700,
         "G, sub were kept: they hold items that were not listed.",
         "3 items removed: a, b, c. Amount of hard disk space recovered: 700 bytes. G, sub were kept: they hold "
         "items that were not listed.",
         {{"G", 100, 1}, {"G/sub", 50}}},
        {"the folder's own box", {{"G", true}}, {}, false, {"F", "F/f"}, {"G"}, 700, "",
         "1 item removed: G. Amount of hard disk space recovered: 700 bytes.", {}},
        {"the folder's own box, a file made after the scan", {{"G", true}}, {"G/new"}, false,
         {"F", "F/f", "G", "G/new"}, {"a", "b", "sub"}, 700, "G was kept: it holds items that were not listed.",
         "3 items removed: a, b, sub. Amount of hard disk space recovered: 700 bytes. G was kept: it holds items "
         "that were not listed.",
         {{"G", 50}}},
        {"the folder's own box, a folder made after the scan", {{"G", true}}, {"G/late/x"}, false,
         {"F", "F/f", "G", "G/late", "G/late/x"}, {"a", "b", "sub"}, 700,
         "G was kept: it holds items that were not listed.",
         "3 items removed: a, b, sub. Amount of hard disk space recovered: 700 bytes. G was kept: it holds items "
         "that were not listed.",
         {{"G", 50}}},
        {"a child unchecked and checked again", {{"G", true}, {"G/sub/c", false}, {"G/sub/c", true}}, {}, false,
         {"F", "F/f"}, {"G"}, 700, "", "1 item removed: G. Amount of hard disk space recovered: 700 bytes.", {}},
        {"a child unchecked and checked again, a file made after the scan",
         {{"G", true}, {"G/a", false}, {"G/a", true}}, {"G/new"}, false, {"F", "F/f", "G", "G/new"},
         {"a", "b", "sub"}, 700, "G was kept: it holds items that were not listed.",
         "3 items removed: a, b, sub. Amount of hard disk space recovered: 700 bytes. G was kept: it holds items "
         "that were not listed.",
         {{"G", 50}}},
        {"a rescan lists the new file", {{"G", true}}, {"G/new"}, true, {"F", "F/f"}, {"G"}, 750, "",
         "1 item removed: G. Amount of hard disk space recovered: 750 bytes.", {}},
        {"a rescan lists it, a lone file checked", {{"F/f", true}}, {"F/new"}, true,
         {"F", "F/new", "G", "G/a", "G/b", "G/sub", "G/sub/c"}, {"f"}, 300, "",
         "1 item removed: f. Amount of hard disk space recovered: 300 bytes.", {}},
        // More names than a list shows: the same first three as the
        // question's (larger folders first), the ellipsis ending the sentence.
        {"a whole folder and a kept one", {{"F", true}, {"G", true}}, {"G/new"}, false, {"G", "G/new"},
         {"a", "b", "sub", "F"}, 1000, "G was kept: it holds items that were not listed.",
         "4 items removed: a, b, sub, \u2026 Amount of hard disk space recovered: 1 KB. G was kept: it holds items "
         "that were not listed.",
         {{"G", 50}}},
        // What stands there now is a link (of 7 bytes, "G.moved"): it lists
        // nothing of what was listed in the folder.
        {"a checked folder now a link", {{"F", true}, {"G", true}}, {}, false,
         {"G", "G.moved", "G.moved/a", "G.moved/b", "G.moved/sub", "G.moved/sub/c"}, {"F"}, 300,
         "G was kept: it changed since the scan.",
         "1 item removed: F. Amount of hard disk space recovered: 300 bytes. G was kept: it changed since the scan.",
         {{"G", 7}}, "G"},
        // Below a loop of links, a checked folder cannot be looked at: it
        // stays with what it listed, unchecked with its checked children.
        {"a checked folder that cannot be read", {{"F", true}, {"G/sub", true}}, {}, false,
         {"G", "G.moved", "G.moved/a", "G.moved/b", "G.moved/sub", "G.moved/sub/c"}, {"F"}, 300,
         "sub was kept: it could not be read.",
         "1 item removed: F. Amount of hard disk space recovered: 300 bytes. sub was kept: it could not be read.",
         {{"G/sub", 400, 1}}, nullptr, "G"},
        // A file that keeps another name frees nothing: neither the question
        // nor the closing line counts it.
        {"a checked folder with a file that has another name elsewhere", {{"G", true}}, {}, false, {"F", "F/f"},
         {"G"}, 500, "", "1 item removed: G. Amount of hard disk space recovered: 500 bytes.", {}, nullptr, nullptr,
         "G/b", nullptr, 200},
        // Both of its names go: it is counted once.
        {"a checked folder with a file under two names in it", {{"G", true}}, {}, false, {"F", "F/f"}, {"G"}, 700, "",
         "1 item removed: G. Amount of hard disk space recovered: 700 bytes.", {}, nullptr, nullptr, nullptr,
         "G/b G/sub/b2", 200},
    };
    QStringList questions;
    // Replaces the fixture's observer, because the tests here need the text of the question and
    // not the alert's title.
    OPXAlertPresenter::setObserver([&questions](OPXAlert *alert) { questions.append(alert->informativeText()); });
    QVDiskUsagePlugin::setBackupUnitFactory([](const QVBackupOwner &) {
        static auto token = std::make_shared<int>(1);
        // A handle that is not null but has no unit behind it: the pointer shares ownership of the
        // static int, so nothing is ever deleted as a unit. It may be passed along and compared,
        // but must not be dereferenced.
        return QVFilesBackupUnitPtr(token, reinterpret_cast<QVFilesBackupUnit *>(token.get()));
    });
    int number = 0;
    for (const bool backup : {false, true}) {
        for (const Case &row : cases) {
            const auto strings = [](const Names &list) {
                QStringList result;
                for (const char *text : list)
                    result.append(QString::fromUtf8(text));
                return result;
            };
            const QStringList left = strings(row.left);
            const QStringList gone = strings(row.namesGone);
            const QString keptText = QString::fromUtf8(row.kept);
            SCOPED_TRACE(QStringLiteral("%1%2").arg(QLatin1String(row.title),
                                                    backup ? QStringLiteral(", restore point") : QString())
                             .toStdString());
            // Counted on through both rounds, so the restore point run of a case gets a tree and a
            // restore folder of its own.
            const QString base = env().base() + QStringLiteral("/case%1").arg(++number);
            const QString restore = env().base() + QStringLiteral("/restore%1").arg(number);
            // Emptied before the new object is constructed, so that two sets of requests never
            // exist at once; a single reset() would build the new one while the old one still
            // lived.
            requests.reset();
            auto *disk = new DiskRemovalRequests(restore);
            requests.reset(disk);
            preferences().setNeedToCreateBackupsForDiskUsagePlugin(backup);

            tw::test::TreeBuilder tree(base);
            tree.fileOfSize(QStringLiteral("F/f"), 300);
            tree.fileOfSize(QStringLiteral("G/a"), 100);
            tree.fileOfSize(QStringLiteral("G/b"), 200);
            tree.fileOfSize(QStringLiteral("G/sub/c"), 400);
            // The second name is made before the scan and outside the scanned folder, so the scan
            // can know of it only through the file's link count.
            if (row.linkedOutside) {
                const QString elsewhere = env().base() + QStringLiteral("/elsewhere%1").arg(number);
                ASSERT_EQ(::link(QFile::encodeName(tree.path(QString::fromUtf8(row.linkedOutside))).constData(),
                                 QFile::encodeName(elsewhere).constData()), 0);
            }
            if (row.linkedInside) {
                const QStringList names = QString::fromUtf8(row.linkedInside).split(QLatin1Char(' '));
                tree.hardlink(names.at(1), names.at(0));
            }
            scanToEnd(base);
            // Added after the scan, so these files are on disk but not in the tree, unless the
            // case scans again below.
            for (const QString &added : strings(row.addedFiles))
                tree.fileOfSize(added, 50);
            // The folder lives on under another name and a link takes its place. Its target is
            // relative, "G.moved", and a link's size is the length of its target: the 7 bytes the
            // case expects.
            if (row.nowALink) {
                const QString name = QString::fromUtf8(row.nowALink);
                ASSERT_TRUE(QDir(base).rename(name, name + QStringLiteral(".moved")));
                tree.symlink(name, name + QStringLiteral(".moved"));
            }
            if (row.nowALoop) {
                const QString name = QString::fromUtf8(row.nowALoop);
                ASSERT_TRUE(QDir(base).rename(name, name + QStringLiteral(".moved")));
                // A link to itself cannot be resolved, so whatever is looked up below it fails
                // with an error, which is not the same as being absent.
                tree.symlink(name, name);
            }
            if (row.rescan)
                scanToEnd(base);

            const auto root = tool->rootNode();
            for (const Step &step : row.checks) {
                QVDiskUsageFileNode::Ptr node = root;
                // Walks down one name at a time. A missing name gives null, which is carried to
                // the end and caught by the assertion.
                for (const QString &name : QString::fromUtf8(step.path).split(QLatin1Char('/')))
                    node = node ? child(node, name) : nullptr;
                ASSERT_TRUE(node) << step.path;
                node->updateCheckState(step.checked);
            }
            // The checks were made on the nodes and not by clicks, so the button has to be brought
            // up to date by hand.
            tool->updateRemoveButton();
            ASSERT_TRUE(tool->removeButton()->isEnabled());

            QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
            questions.clear();
            removeChecked();
            ASSERT_TRUE(finished.wait(5000));

            EXPECT_EQ(onDisk(base), left);
            const quint64 count = quint64(gone.size());
            const QString kept = keptText.isEmpty() ? QString() : QLatin1Char(' ') + keptText;
            EXPECT_EQ(tool->removalSummary().toStdString(), std::string(row.closing));
            ASSERT_EQ(questions.size(), 1);
            // Four names are shown as "a, b, sub, …", while the count in front still says 4.
            const QString listed = gone.size() > 3 ? QStringList(gone.mid(0, 3)).join(QStringLiteral(", "))
                                                         + QStringLiteral(", \u2026")
                                                   : gone.join(QStringLiteral(", "));
            // For G with a new file this makes "3 items will be removed: a, b, sub (700 bytes). G
            // was kept: it holds items that were not listed."
            EXPECT_EQ(questions.first(),
                      QStringLiteral("%1 %2 will be removed: %3 (%4).")
                              .arg(count)
                              .arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"))
                              .arg(listed, LUNByteCountFormatter::stringFromByteCount(qint64(row.bytes), 0))
                          + kept);
            // A kept folder is left unchecked, showing what it still holds.
            for (const Kept &folder : row.keptAfter) {
                SCOPED_TRACE(folder.path);
                QVDiskUsageFileNode::Ptr node = tool->rootNode();
                for (const QString &name : QString::fromUtf8(folder.path).split(QLatin1Char('/')))
                    node = node ? child(node, name) : nullptr;
                ASSERT_TRUE(node);
                EXPECT_EQ(node->checkState(), 0);
                EXPECT_EQ(node->size(), folder.shownSize);
                EXPECT_EQ(node->countChildren(), folder.listed);
                const QModelIndex index = tool->model()->indexForNode(node.get());
                // A kept node can be out of the model's reach, so the view's state is compared
                // only where the node has an index; the node itself was checked above in any case.
                if (index.isValid()) {
                    EXPECT_EQ(index.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
                }
            }
            tool->updateRemoveButton(); // as the next click does
            EXPECT_FALSE(tool->removeButton()->isEnabled()) << "nothing is left checked";
            // A restore point holds exactly what went.
            QStringList moved;
            for (const auto &request : disk->requests) {
                EXPECT_EQ(request.kind, backup ? QStringLiteral("backup") : QStringLiteral("remove"));
                moved.append(request.url.fileName());
            }
            // Not sorted: the requests must go out in the order in which the question named the
            // items.
            EXPECT_EQ(moved, gone);
            if (backup) {
                QStringList held = QDir(restore).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
                QStringList expected = gone;
                // The folder listing comes back sorted by name, whereas `gone` is in the
                // question's order.
                expected.sort();
                EXPECT_EQ(held, expected);
                // Files that kept another name add nothing to the bytes recovered but are in the
                // restore point all the same: 500 + 200 for the case with a name outside.
                EXPECT_EQ(bytesBelow(restore), row.bytes + row.sharedBytes);
            } else {
                EXPECT_FALSE(QFileInfo::exists(restore));
            }
        }
    }
}

namespace {

// Answers a removal as the helper does when an entry in the folder changed
// after the plan was made: `keep` stays on disk, named, the folder's other
// files go and are counted.
class PartlyKeepingRequests : public tw::test::FakeRemovalRequests {
public:
    // Compared as text with the paths the folder walk yields, so it has to be the full path as the
    // tree builder returned it.
    explicit PartlyKeepingRequests(QString keep) : m_keep(std::move(keep)) {}
    void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &, Completion completion,
                      const QVariantMap &userInfo) override
    {
        tw::RemovalOutcome outcome;
        // Walks files only, so the folders stay on disk even where they end up empty.
        QDirIterator it(url.toLocalFile(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == m_keep) {
                outcome.keep(path, tw::EntryVerdict::Changed);
            } else {
                // The size is read before the file is deleted; afterwards it would be 0.
                outcome.remove(quint64(QFileInfo(path).size()));
                QFile::remove(path);
            }
        }
        QVariantMap answer = userInfo;
        answer.insert(tw::RemovalOutcome::kReplyKey, outcome.toMap());
        // A removal done in part is not an error: it completes without one, and what was kept or
        // removed travels in the answer next to the caller's own entries.
        completion(url, std::nullopt, answer);
    }

private:
    QString m_keep;
};

} // namespace

// A folder the remover left in part shows what it holds now, unchecked, and
// lists nothing of what went.
TEST_F(DiskUsageTool, AFolderTheRemoverLeftInPartShowsWhatItHolds)
{
    auto tree = fixture();
    tree.fileOfSize(QStringLiteral("G/a"), 100);
    const QString changed = tree.fileOfSize(QStringLiteral("G/b"), 200);
    tree.fileOfSize(QStringLiteral("F/f"), 300);
    scanToEnd(tree.base());
    requests.reset();
    // Safe to build inside this call because the line above has already destroyed the old
    // requests.
    requests.reset(new PartlyKeepingRequests(changed));
    preferences().setNeedToCreateBackupsForDiskUsagePlugin(false);
    const auto folder = child(tool->rootNode(), QStringLiteral("G"));
    ASSERT_TRUE(folder);
    folder->updateCheckState(true);

    QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
    removeChecked();
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(QFileInfo::exists(changed));
    // Of the 300 bytes scanned in G the changed file's 200 remain, and with the 300 of F the root
    // stands at 500. The file is still on disk but no longer listed: the folder shows a size
    // without children until it is scanned again.
    EXPECT_EQ(folder->size(), 200u);
    EXPECT_EQ(folder->countChildren(), 0);
    EXPECT_EQ(folder->checkState(), 0);
    EXPECT_EQ(tool->rootNode()->size(), 500u);
    // What went of it is counted; the folder itself stayed, so it is not
    // among the items removed.
    EXPECT_TRUE(tool->removalSummary().startsWith(
        QStringLiteral("0 items removed. Amount of hard disk space recovered: 100 bytes.")))
        << tool->removalSummary().toStdString();
    // The file that stayed is named by its full path, together with the reason.
    EXPECT_TRUE(tool->removalSummary().contains(QStringLiteral("“%1” (changed since the scan)").arg(changed)))
        << tool->removalSummary().toStdString();
}

// A checked folder holding a mounted volume never goes whole: the mount point
// stays, and with it the folder, whose other checked entries go. Neither the
// question nor the closing line counts the volume's contents, and both name
// the folder and the mount point as kept for what they are. A folder of the
// scan on which a volume was mounted afterwards (a bind mount of another
// folder of the same disk) is kept for the same reason, not as an entry that
// changed.
TEST_F(DiskUsageTool, AVolumeMountedInACheckedFolderStaysAndIsNotCounted)
{
    constexpr const char *kInOwnNamespace = "TIDEWELL_TEST_DISK_USAGE_MOUNTS";
    // The test runs in two passes. Without the variable it hands itself over to a run in a mount
    // namespace and returns; with it set, the mounts below are made where they do not touch the
    // machine's own.
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (!tw::test::canUseMountNamespaces())
            GTEST_SKIP() << "no mount namespace of the test's own (not root?)";
        tw::test::rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const auto mountMemory = [](const QString &at) {
        return ::mount("tidewell-du", QFile::encodeName(at).constData(), "tmpfs", 0, "mode=0755") == 0;
    };
    const auto bind = [](const QString &from, const QString &at) {
        // A bind mount takes neither a file system type nor options, hence the null pointers.
        return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND,
                       nullptr) == 0;
    };
    QStringList questions;
    OPXAlertPresenter::setObserver([&questions](OPXAlert *alert) { questions.append(alert->informativeText()); });
    preferences().setNeedToCreateBackupsForDiskUsagePlugin(false);

    {
        SCOPED_TRACE("a volume in a checked folder, mounted before the scan");
        tw::test::TreeBuilder tree(env().base() + QStringLiteral("/mounted"));
        tree.fileOfSize(QStringLiteral("tree6/a"), 100);
        tree.fileOfSize(QStringLiteral("F/f"), 300);
        const QString mount = tree.dir(QStringLiteral("tree6/mnt"));
        ASSERT_TRUE(mountMemory(mount)) << strerror(errno);
        // Unmounts at the end of the block, also when an assertion leaves the test early.
        // MNT_DETACH works even while something still has the volume open.
        const auto unmount = qScopeGuard([&mount] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
        // Written after the mount, so these 3000 bytes lie on the volume and not in the folder
        // beneath it.
        tree.fileOfSize(QStringLiteral("tree6/mnt/x"), 3000);
        requests.reset();
        requests.reset(new DiskRemovalRequests(env().base() + QStringLiteral("/restore-mounted")));
        scanToEnd(tree.base());
        child(tool->rootNode(), QStringLiteral("tree6"))->updateCheckState(true);
        child(tool->rootNode(), QStringLiteral("F"))->updateCheckState(true);
        QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
        questions.clear();
        removeChecked();
        ASSERT_TRUE(finished.wait(5000));
        ASSERT_EQ(questions.size(), 1);
        // 100 bytes of "a" and 300 of F; the 3000 on the volume are left out. "tree6" is named
        // along with "mnt" because it cannot go while the mount point inside it stays.
        EXPECT_EQ(questions.first().toStdString(),
                  "2 items will be removed: a, F (400 bytes). tree6, mnt were kept: they hold another volume.");
        EXPECT_EQ(tool->removalSummary().toStdString(), "2 items removed: a, F. Amount of hard disk space recovered: "
                                                        "400 bytes. tree6, mnt were kept: they hold another volume.");
        EXPECT_TRUE(QFileInfo::exists(tree.path(QStringLiteral("tree6/mnt/x"))));
        EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("tree6/a"))));
    }
    {
        SCOPED_TRACE("a folder of the same disk bound over a listed folder after the scan");
        tw::test::TreeBuilder tree(env().base() + QStringLiteral("/bound"));
        tree.fileOfSize(QStringLiteral("G/a"), 100);
        tree.fileOfSize(QStringLiteral("G/b"), 200);
        tree.fileOfSize(QStringLiteral("G/sub/c"), 400);
        const QString other = tree.fileOfSize(QStringLiteral("other/z"), 50);
        requests.reset();
        requests.reset(new DiskRemovalRequests(env().base() + QStringLiteral("/restore-bound")));
        // G is scanned as the root itself, so the checks further down fall on its children and G
        // is not among the items.
        scanToEnd(tree.path(QStringLiteral("G")));
        const QString sub = tree.path(QStringLiteral("G/sub"));
        // Mounted after the scan had listed "sub" and its "c". Both folders are on one file
        // system, so the device number is the same on either side and cannot give the mount away.
        ASSERT_TRUE(bind(tree.path(QStringLiteral("other")), sub)) << strerror(errno);
        const auto unmount = qScopeGuard([&sub] { ::umount2(QFile::encodeName(sub).constData(), MNT_DETACH); });
        for (const auto &node : tool->rootNode()->childObjects())
            node->updateCheckState(true);
        QSignalSpy finished(tool.get(), &QVDiskUsagePlugin::removalFinished);
        questions.clear();
        removeChecked();
        ASSERT_TRUE(finished.wait(5000));
        ASSERT_EQ(questions.size(), 1);
        // 200 and 100 bytes. The 400 listed under "sub" are not counted, nor are the 50 now
        // visible through it.
        EXPECT_EQ(questions.first().toStdString(),
                  "2 items will be removed: b, a (300 bytes). sub was kept: it holds another volume.");
        EXPECT_EQ(tool->removalSummary().toStdString(), "2 items removed: b, a. Amount of hard disk space recovered: "
                                                        "300 bytes. sub was kept: it holds another volume.");
        // The file of the bound folder can be reached through "sub" as well, so a removal that
        // went into "sub" would have deleted it here.
        EXPECT_TRUE(QFileInfo::exists(other));
    }
}
