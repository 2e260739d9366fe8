// The Status dashboard: the layout rules, the machine facts, the
// applications count over a temporary tree and the summary box that shows it.

#include "Classes/Plugins/Status/QVDetermineApplicationsSummaryInfoOperation.h"
#include "Classes/Plugins/Status/QVStatusFacts.h"
#include "Classes/Plugins/Status/ui/OPXBatteryStatusViewController.h"
#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"
#include "Classes/Plugins/Status/ui/OPXSummaryInfoViewStatusController.h"
#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"
#include "Common/LUNSystemVersion.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/OperatingSystemRelease.h"
#include "Platform/LaunchServices/SessionLoginItems.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/OPXConstants.h"
#include "core/ui/Controls/OPXSpinner.h"
#include "core/ui/Controls/OPXView.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QLabel>
#include <array>
#include <QTest>

namespace {

using Facts = QVStatusFacts::Placement;

// Covers the arithmetic of the dashboard by calling static functions with fixed numbers, and the
// same rules again on real widgets. The counting tests write bundles and autostart entries into a
// temporary tree, start the count, wait in the event loop, and then compare what its delegate
// received; that delegate is either a plain recorder or a real summary box. Hardware roots and the
// cached system version are process-wide, so the fixture whose test changes them puts them back in
// TearDown.
TEST(StatusLayoutRules, BottomRowByBoxesShown)
{
    struct Row {
        const char *name;
        bool antiTheft, battery;
        // Listed from left to right: position, x and width. A width of nullopt means that the box
        // keeps the width it has.
        QList<Facts> expected;
    };
    // With a row 800 wide, two boxes get 800 / 2 = 400 each. With three, the wider of 250.2 and
    // 180 is rounded up to 251, the second box starts at 251, and the summary gets 800 - 2 * 251 =
    // 298.
    const Row rows[] = {
        {"summary alone keeps its width", false, false, {{0, 0, std::nullopt}}},
        {"battery and summary share halves", false, true, {{0, 0, 400.0}, {1, 400, 400.0}}},
        {"anti-theft and summary share halves", true, false, {{0, 0, 400.0}, {1, 400, 400.0}}},
        {"three boxes: the wider of the first two, summary takes the rest", true, true,
         {{0, 0, 251.0}, {1, 251, 251.0}, {2, 502, 298.0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<Facts> got = QVStatusFacts::bottomRow(row.antiTheft, row.battery, 800, 250.2, 180);
        // This must be an ASSERT: with a shorter list the loop below would index past its end.
        ASSERT_EQ(got.size(), row.expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got.at(i).indexPosition, row.expected.at(i).indexPosition);
            EXPECT_DOUBLE_EQ(got.at(i).x, row.expected.at(i).x);
            // Compared as an optional and not with EXPECT_DOUBLE_EQ, so that nullopt matches only
            // nullopt and a missing width is never taken for a zero one.
            EXPECT_EQ(got.at(i).width, row.expected.at(i).width);
        }
    }
}

TEST(StatusLayoutRules, TopBarRightToLeftAndTexts)
{
    // OS field, its icon, memory, its icon, processor, its icon.
    const QList<double> xs = QVStatusFacts::topBarPositions(1000, {100, 16, 80, 16, 200, 16});
    // Each item is placed by its right edge. The first ends 30 from the right, 1000 - 30 - 100 =
    // 870; each later one ends 8 before its neighbour, so the icon is at 870 - 8 - 16 = 846 and
    // the memory text at 846 - 8 - 80 = 758.
    EXPECT_EQ(xs, (QList<double>{870, 846, 758, 734, 526, 502}));

    EXPECT_EQ(QVStatusFacts::factText(std::nullopt), QStringLiteral("Unknown"));
    // An empty string counts as not known, just like nullopt, so callers may pass on either.
    EXPECT_EQ(QVStatusFacts::factText(QString()), QStringLiteral("Unknown"));
    EXPECT_EQ(QVStatusFacts::factText(QStringLiteral("12.1")), QStringLiteral("12.1"));
    // The label goes into bold markup, so the value must be escaped; otherwise the angle brackets
    // would be read as a tag and the text would vanish.
    EXPECT_EQ(QVStatusFacts::twoPartText(QStringLiteral("Memory"), QStringLiteral("<8 GB>")),
              QStringLiteral("<b>Memory:</b> &lt;8 GB&gt;"));
    // Memory is counted in binary units: 16 shifted left by 30 is 16 * 1024^3 bytes and reads as
    // 16 GB. Disk sizes further down use powers of ten.
    EXPECT_EQ(QVStatusFacts::memoryText(Q_UINT64_C(16) << 30), QStringLiteral("16 GB"));
    // Asks the machine that runs the test, so no exact figure can be expected.
    EXPECT_GT(QVStatusFacts::physicalMemory(), 0u);
}

class StatusFactsTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        // The version read from the fixture volume would otherwise stay cached and reach later
        // tests in the same process.
        LUNSystemVersion::resetCachedVersion();
        TempEnvironmentTest::TearDown();
    }
};

// Adds one source at a time and asks again after each. The release file is still there when the
// property list appears, so the last check proves that the volume's version wins and that the
// earlier answers did not stick.
TEST_F(StatusFactsTest, OperatingSystemFromMacVolumeElseReleaseFile)
{
    tw::test::TreeBuilder tree(env().base());
    tw::HardwareRoots roots;
    roots.etc = tree.dir(QStringLiteral("etc"));
    tw::HardwareRoots::setCurrent(roots);
    EXPECT_EQ(QVStatusFacts::operatingSystemVersion(), QString()); // neither: the screen shows "Unknown"

    // After the C++ escapes the file holds a backslash before each inner quote, so the parser has
    // to unescape them and must not stop at the first inner quote.
    tree.file(QStringLiteral("etc/os-release"),
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (\\\"bookworm\\\")\"\nID=debian\n");
    EXPECT_EQ(QVStatusFacts::operatingSystemVersion(), QStringLiteral("Debian GNU/Linux 12 (\"bookworm\")"));
    EXPECT_EQ(tw::prettyNameFromOsRelease(QStringLiteral("PRETTY_NAME='Plain'")), QStringLiteral("Plain"));
    // An empty pretty name is treated as missing, and the NAME line after it is not used in its
    // place.
    EXPECT_EQ(tw::prettyNameFromOsRelease(QStringLiteral("PRETTY_NAME=\"\"\nNAME=x")), std::nullopt);

    tw::test::TreeBuilder(env().root())
        .file(QStringLiteral("System/Library/CoreServices/SystemVersion.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>ProductVersion</key><string>10.14.6</string></dict></plist>\n");
    EXPECT_EQ(QVStatusFacts::operatingSystemVersion(), QStringLiteral("10.14.6"));
}

// Records what reaches the delegate.
struct Recorder : ApplicationsSummaryInfoProtocol {
    // Every call becomes a string in one list, so a single comparison checks the order, the values
    // and that no call was repeated.
    void determineApplicationsSummaryInfoOperationWillStart() override { calls.append(QStringLiteral("start")); }
    void updateSummaryInstalledAndStartUpApplicationsCountInfo(quint64 count) override
    {
        calls.append(QStringLiteral("login %1").arg(count));
    }
    void updateSummaryInstalledApplicationsCountInfo(quint64 count) override
    {
        calls.append(QStringLiteral("installed %1").arg(count));
    }
    void determineApplicationsSummaryInfoOperationDidFinish() override { calls.append(QStringLiteral("finish")); }
    QStringList calls;
};

class ApplicationsSummaryTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        root = std::make_unique<tw::test::TreeBuilder>(env().root());
        // The directory is asked of the login-item code itself, so entries land where the
        // operation will look for them.
        autostart = std::make_unique<tw::test::TreeBuilder>(tw::SessionLoginItems::directory());
    }
    void TearDown() override
    {
        // The builders are released before the base class tears down the environment they were
        // made from.
        root.reset();
        autostart.reset();
        TempEnvironmentTest::TearDown();
    }
    // Makes a bundle from its directory and an empty property list. These count as applications,
    // so the count cannot depend on what the list says.
    void application(const QString &relative)
    {
        root->file(QStringLiteral("Applications/") + relative + QStringLiteral("/Contents/Info.plist"), "<plist/>");
    }
    // File name and displayed name are separate arguments because the product's own entries are
    // recognised by either: one test entry carries the product name, another only the helper's
    // file name.
    void loginItem(const QString &file, const QString &name)
    {
        autostart->file(file, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=/bin/true\n")
                                  .arg(name)
                                  .toUtf8());
    }
    // Runs one count to its end and returns the delegate calls. The recorder is declared first and
    // the queue last, so on return the queue goes first and the recorder outlives both it and the
    // operation.
    QStringList run(const QString &folder)
    {
        Recorder recorder;
        auto operation = std::make_shared<QVDetermineApplicationsSummaryInfoOperation>(folder, kOPXProductName);
        operation->setDelegate(&recorder);
        tw::OperationQueue queue;
        queue.addOperation(operation);
        // qWaitFor keeps the event loop running while it waits, so calls that are posted to this
        // thread can arrive. It gives up after 10 seconds and the expectation then fails.
        EXPECT_TRUE(QTest::qWaitFor([&] { return operation->isFinished(); }, 10000));
        return recorder.calls;
    }

    std::unique_ptr<tw::test::TreeBuilder> root;
    std::unique_ptr<tw::test::TreeBuilder> autostart;
};

TEST_F(ApplicationsSummaryTest, CountsBundlesBelowTheFolderButNotInsideOthers)
{
    application(QStringLiteral("Mail.app"));
    application(QStringLiteral("Utilities/Terminal.app"));
    application(QStringLiteral("Mail.app/Contents/Helpers/Inner.app")); // inside another bundle
    application(QStringLiteral("SHOUT.APP"));                            // extension is case-sensitive
    application(QStringLiteral(".hidden/Secret.app"));                   // hidden entries are walked
    root->dir(QStringLiteral("Applications/Folder/NotAnApp"));
    root->file(QStringLiteral("Applications/file.app"), "a file, not a bundle");

    // The product's own entries are not counted, as the Login Items tool
    // does not list them: the main application's and the status-menu
    // helper's autostart entry, whatever its name.
    loginItem(QStringLiteral("tidewell.desktop"), kOPXProductName);
    loginItem(kOPXLoginHelperBundleIdentifier + QStringLiteral(".desktop"), QStringLiteral("TidewellLoginHelper"));
    loginItem(QStringLiteral("other.desktop"), QStringLiteral("Other"));
    const QString folder = OPXSummaryInfoViewStatusController::applicationsFolder();
    EXPECT_EQ(folder, env().rootPath(QStringLiteral("Applications")));
    // The three are Mail, Terminal and Secret. Inner lies within Mail, SHOUT.APP has the wrong
    // case, NotAnApp has no extension and file.app is no directory. The one login item is Other.
    EXPECT_EQ(run(folder), (QStringList{QStringLiteral("start"), QStringLiteral("login 1"),
                                        QStringLiteral("installed 3"), QStringLiteral("finish")}));

    // No login items at all, and a folder that does not exist.
    QFile::remove(autostart->path(QStringLiteral("tidewell.desktop")));
    QFile::remove(autostart->path(QStringLiteral("other.desktop")));
    // The helper's entry is still on disk, yet the count is 0. A missing folder is no error: all
    // four calls still come, in the same order.
    EXPECT_EQ(run(env().rootPath(QStringLiteral("Missing"))),
              (QStringList{QStringLiteral("start"), QStringLiteral("login 0"), QStringLiteral("installed 0"),
                           QStringLiteral("finish")}));
}

// Calls the search directly on this thread, without a queue, so the cancelled state is the only
// thing that differs between the two searches.
TEST_F(ApplicationsSummaryTest, CancelledSearchStopsAtTheNextBundle)
{
    application(QStringLiteral("A.app"));
    application(QStringLiteral("B.app"));
    QVDetermineApplicationsSummaryInfoOperation operation(env().rootPath(QStringLiteral("Applications")), kOPXProductName);
    // Shows that there is something to find; without it the empty result after cancel() would
    // prove nothing.
    EXPECT_EQ(operation.getInstalledApplicationsInFolder(operation.pathToFolderForSearch()).size(), 2);
    operation.cancel();
    EXPECT_TRUE(operation.getInstalledApplicationsInFolder(operation.pathToFolderForSearch()).isEmpty());
}

// A box that notes which count was referenced at each answer it got.
class RecordingBox : public OPXSummaryInfoViewStatusController {
public:
    void determineApplicationsSummaryInfoOperationWillStart() override
    {
        // Noted before the base class handles the call, here and in the other overrides. The
        // finish handler clears the reference, so noting afterwards would record null.
        note();
        OPXSummaryInfoViewStatusController::determineApplicationsSummaryInfoOperationWillStart();
    }
    void updateSummaryInstalledApplicationsCountInfo(quint64 count) override
    {
        note();
        OPXSummaryInfoViewStatusController::updateSummaryInstalledApplicationsCountInfo(count);
    }
    void determineApplicationsSummaryInfoOperationDidFinish() override
    {
        note();
        ++finished;
        OPXSummaryInfoViewStatusController::determineApplicationsSummaryInfoOperationDidFinish();
    }
    // Keeps the bare address for comparison only; it is never dereferenced.
    void note() { referenced.append(determineApplicationsSummaryInfoOperation().get()); }

    QList<const void *> referenced;
    int finished = 0;
};

TEST_F(ApplicationsSummaryTest, ANewCountCancelsTheOneBeforeAndOnlyItsNumbersShow)
{
    // arg() replaces both markers with the same number, giving Group0/App0.app to
    // Group39/App39.app, so the search has forty folders to go through.
    for (int i = 0; i < 40; ++i)
        application(QStringLiteral("Group%1/App%1.app").arg(i));
    loginItem(QStringLiteral("a.desktop"), QStringLiteral("A"));
    RecordingBox box;
    EXPECT_TRUE(box.appsInstalledValueLabel()->text().isEmpty());

    postStatusScreenApplicationsSummaryChanged();
    // The box already holds the new operation when the post returns. Keeping both pointers here
    // also keeps both operations alive, so their addresses stay distinct for the comparison below.
    const auto first = box.determineApplicationsSummaryInfoOperation();
    postStatusScreenApplicationsSummaryChanged();
    const auto second = box.determineApplicationsSummaryInfoOperation();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Cancelling is asked for at once, but the first operation may still be running at this point.
    EXPECT_TRUE(first->isCancelled());

    // Waits for the first operation too. If only the box were awaited, a late report from the
    // cancelled count could slip in after the checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.finished == 1 && first->isFinished(); }, 10000));
    EXPECT_FALSE(box.determineApplicationsSummaryInfoOperation()); // cleared once finished
    for (const void *referenced : box.referenced)
        EXPECT_EQ(referenced, second.get());
    EXPECT_EQ(box.appsInstalledValueLabel()->text(), QStringLiteral("40"));
    EXPECT_EQ(box.appsLoginItemsValueLabel()->text(), QStringLiteral("1"));
    EXPECT_TRUE(box.installedApplicationsProgress()->isHidden());
    EXPECT_TRUE(box.startupApplicationsProgress()->isHidden());
}

// A registered tool that only scans when told.
class FakeTool : public OPXPluginViewController {
public:
    // The identifier is what the lookup below matches on.
    explicit FakeTool(QString identifier) : m_identifier(std::move(identifier)) {}
    QString identifier() const override { return m_identifier; }

private:
    QString m_identifier;
};

TEST_F(ApplicationsSummaryTest, SpinnersFollowTheToolsScanningAndLinksSelectTools)
{
    FakeTool defaultApps(kOPXDefaultAppsPluginIdentifier);
    FakeTool uninstaller(kOPXUninstallerPluginIdentifier);
    // Set before the box exists, so observeTools() has to read the current state and cannot rely
    // on a change signal alone.
    defaultApps.setScanning(true); // read at once
    OPXSummaryInfoViewStatusController box;
    QStringList selected;
    // Null stands for a tool that is not registered. The fakes are declared before the box and so
    // outlive it.
    box.setToolLookup([&](const QString &identifier) -> OPXPluginViewController * {
        return identifier == defaultApps.identifier() ? &defaultApps
               : identifier == uninstaller.identifier() ? &uninstaller
                                                          : nullptr;
    });
    box.setToolSelector([&](const QString &identifier) { selected.append(identifier); });
    box.observeTools();
    EXPECT_FALSE(box.defaultApplicationsProgress()->isHidden());
    EXPECT_TRUE(box.installedApplicationsProgress()->isHidden());

    // This change comes after observeTools(), so here the box has to follow the tool. The
    // uninstaller drives the installed spinner, the default applications tool its own.
    uninstaller.setScanning(true);
    EXPECT_FALSE(box.installedApplicationsProgress()->isHidden());
    defaultApps.setScanning(false);
    uninstaller.setScanning(false);
    EXPECT_TRUE(box.defaultApplicationsProgress()->isHidden());
    EXPECT_TRUE(box.installedApplicationsProgress()->isHidden());

    box.showLoginItemsPlugin();
    box.showDefaultApplicationsPlugin();
    box.showUninstallerPlugin();
    EXPECT_EQ(selected, (QStringList{kOPXLoginItemsPluginIdentifier, kOPXDefaultAppsPluginIdentifier,
                                     kOPXUninstallerPluginIdentifier}));
}

// Builds a fresh plugin for each case over the same tree with one application, and checks geometry
// first, then the count that appearing starts.
TEST_F(ApplicationsSummaryTest, DashboardPlacesTheBottomRowAndCountsOnAppear)
{
    application(QStringLiteral("Mail.app"));
    for (const bool battery : {true, false}) {
        SCOPED_TRACE(battery ? "with a battery" : "without a battery");
        QVStatusPlugin status;
        // Replaces the check before the view loads, so the row does not depend on whether the test
        // machine has a battery.
        status.setBatteryCheck([battery] { return battery; });
        status.resize(900, 700);
        status.initialize();
        status.loadViewIfNeeded();
        // The test does not show the widget, so it asks for the layout itself before reading any
        // geometry.
        status.layout();
        OPXSummaryInfoViewStatusController *summary = status.summaryViewStatusViewController();
        ASSERT_TRUE(summary);
        EXPECT_EQ(status.batteryStatusViewController() != nullptr, battery);
        const int width = status.bottomContainer()->width();
        ASSERT_GT(width, 0);
        if (battery) {
            OPXBatteryStatusViewController *box = status.batteryStatusViewController();
            EXPECT_EQ(box->indexPosition(), 0u);
            EXPECT_EQ(box->geometry().x(), 0);
            EXPECT_EQ(box->width(), width / 2);
            // The icon is inset by 30 in the leftmost box and by 8 in one further right, so the
            // summary's icon moves when the battery box is absent.
            EXPECT_EQ(box->icon()->x(), 30);
            // The percentage it shows is the charge, not the battery's health.
            QStringList labels;
            for (const QLabel *label : box->findChildren<QLabel *>())
                labels.append(label->text());
            EXPECT_TRUE(labels.contains(QStringLiteral("Battery Charge:"))) << labels.join(u'|').toStdString();
            EXPECT_EQ(summary->indexPosition(), 1u);
            EXPECT_EQ(summary->x(), width / 2);
            EXPECT_EQ(summary->width(), width / 2);
            EXPECT_EQ(summary->icon()->x(), 8);
        } else {
            EXPECT_EQ(summary->indexPosition(), 0u);
            EXPECT_EQ(summary->x(), 0);
            EXPECT_EQ(summary->icon()->x(), 30);
        }
        // The top bar ends 30 points from the right edge, each item 8 left of the next.
        EXPECT_EQ(status.operationSystem()->x() + status.operationSystem()->width(), status.width() - 30);
        EXPECT_EQ(status.operationSystemImage()->x(),
                  status.operationSystem()->x() - 8 - status.operationSystemImage()->width());
        EXPECT_EQ(status.ramSize()->x(), status.operationSystemImage()->x() - 8 - status.ramSize()->width());
        EXPECT_EQ(status.cpuImage()->x(), status.cpuType()->x() - 8 - status.cpuImage()->width());
        EXPECT_TRUE(status.subtitleLabel()->text().contains(kOPXProductName));

        status.pluginsViewDidAppear();
        // Held here because the box drops its own reference when the count finishes, while the
        // test still reads the priority and state.
        const auto count = summary->determineApplicationsSummaryInfoOperation();
        ASSERT_TRUE(count);
        EXPECT_DOUBLE_EQ(count->threadPriority(), 0.5);
        status.pluginsViewDidDisappear();
        // Leaving the screen lowers the priority but does not cancel: the count runs to its end
        // and its number still reaches the label.
        EXPECT_DOUBLE_EQ(count->threadPriority(), 0.1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return count->isFinished(); }, 10000));
        EXPECT_EQ(summary->appsInstalledValueLabel()->text(), QStringLiteral("1"));
    }
}

TEST(StatusSummaryLayout, ValuesColumnAtPositionTwoHugsTheRightEdge)
{
    // Position 2 is the last box of a row of three. The result agrees with 300 - 64 - 30 = 206,
    // the same 30 that the icon keeps on the left.
    EXPECT_DOUBLE_EQ(OPXSummaryInfoViewStatusController::containerValuesX(2, 300, 64, 100), 206);
    EXPECT_DOUBLE_EQ(OPXSummaryInfoViewStatusController::containerValuesX(1, 300, 64, 100), 116);
    EXPECT_DOUBLE_EQ(OPXSummaryInfoViewStatusController::iconX(0), 30);
    EXPECT_DOUBLE_EQ(OPXSummaryInfoViewStatusController::iconX(1), 8);
}

// Compares two views of the same volume: the parts as drawn, where small junk is widened to stay
// visible, and the legend, which keeps the true sizes.
TEST(DiskSpaceBar, DrawnAndLegendSizes)
{
    using Disk = OPXDiskUsageStatusViewController;
    constexpr quint64 MB = 1000000, GB = 1000 * MB;
    struct Row {
        const char *name;
        // Filled in the order size, free, used, which differs from the order of the parts: used,
        // junk, free.
        Disk::Volume volume;
        quint64 junk;
        Disk::Parts drawn, legend;
        std::array<const char *, 3> titles;
    };
    // The drawn minimum is 1 % of the whole: 1 MB on 500 GB becomes 5 GB, taken from used, 400 - 5
    // = 395. No junk stays 0 and is not widened. Junk above the used space leaves used at 0, not
    // negative, and a size of 0 reads as Unknown.
    const Row rows[] = {
        {"no junk yet", {500 * GB, 100 * GB, 400 * GB}, 0, {400e9, 0, 100e9}, {400e9, 0, 100e9},
         {"Used Space: 400 GB", "Junk Files: Unknown", "Free Space: 100 GB"}},
        {"1 MB on 500 GB is drawn as 5 GB", {500 * GB, 100 * GB, 400 * GB}, MB, {395e9, 5e9, 100e9}, {399.999e9, 1e6, 100e9},
         {"Used Space: 400 GB", "Junk Files: 1 MB", "Free Space: 100 GB"}},
        {"1 % or more as it is", {500 * GB, 100 * GB, 400 * GB}, 5 * GB, {395e9, 5e9, 100e9}, {395e9, 5e9, 100e9},
         {"Used Space: 395 GB", "Junk Files: 5 GB", "Free Space: 100 GB"}},
        {"junk above the used space", {500 * GB, 450 * GB, 50 * GB}, 60 * GB, {0, 60e9, 450e9}, {0, 60e9, 450e9},
         {"Used Space: Unknown", "Junk Files: 60 GB", "Free Space: 450 GB"}},
        {"no file-system size", {0, 0}, 0, {0, 0, 0}, {0, 0, 0},
         {"Used Space: Unknown", "Junk Files: Unknown", "Free Space: Unknown"}},
    };
    const QStringList labels{QStringLiteral("Used Space:"), QStringLiteral("Junk Files:"), QStringLiteral("Free Space:")};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Disk::Parts drawn = Disk::partsFor(row.volume, row.junk);
        const Disk::Parts legend = Disk::legendPartsFor(row.volume, row.junk);
        EXPECT_DOUBLE_EQ(drawn.used, row.drawn.used);
        EXPECT_DOUBLE_EQ(drawn.junk, row.drawn.junk);
        EXPECT_DOUBLE_EQ(drawn.free, row.drawn.free);
        EXPECT_DOUBLE_EQ(legend.used, row.legend.used);
        EXPECT_DOUBLE_EQ(legend.junk, row.legend.junk);
        // Same order as the labels and titles, since one index goes through all three. The
        // legend's free part is checked only through its title.
        const double sizes[] = {legend.used, legend.junk, legend.free};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Disk::legendTitle(labels.at(i), sizes[i]), QString::fromUtf8(row.titles.at(i)));
            // As shown: the label bold, the size in the regular font.
            EXPECT_TRUE(Disk::attributedLegendTitle(labels.at(i), sizes[i])
                            .startsWith(QStringLiteral("<b>%1</b> ").arg(labels.at(i))));
        }
    }
    const QList<QColor> colors = Disk::segmentColors();
    ASSERT_EQ(colors.size(), 3);
    // The fractions must match exactly: 0.27 * 255 is 68.85, so a colour made from whole 0 to 255
    // channels would not compare equal.
    EXPECT_EQ(colors.at(0), QColor::fromRgbF(0.27f, 0.72f, 0.59f));
    EXPECT_EQ(colors.at(1), QColor::fromRgbF(1.0f, 89.0f / 255.0f, 93.0f / 255.0f));
    EXPECT_EQ(colors.at(2), QColor(Qt::white));
    const Disk::Range range = Disk::rangeFor(1000);
    // The range goes about 1 beyond each end of a whole of 1000; the tolerance leaves room for
    // rounding.
    EXPECT_NEAR(range.from, -1, 1e-4);
    EXPECT_NEAR(range.to, 1001, 1e-3);
}

} // namespace
