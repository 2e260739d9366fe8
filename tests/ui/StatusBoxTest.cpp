// The Quick Cleanup box of the Status screen: its state table, its graphs'
// numbers and how it follows the tool.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupProgresStatusViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupStatusViewController.h"
#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QLabel>
#include <optional>
#include <gtest/gtest.h>

namespace {

using Box = OPXQuickCleanupStatusViewController;

// stateFor is static and takes five plain values, so every case is tested without building a box
// or a tool.
TEST(QuickCleanupStatusBox, StateTable)
{
    // Rows are filled by position: the three flags and two counts go into stateFor, the last five
    // fields are what must come out. Many neighbours are bools, so swapping two fields would still
    // compile and test the wrong thing.
    struct Row {
        const char *name;
        bool tool, scanning, removing;
        quint64 items, checked;
        const char *title;
        Box::ButtonAction action;
        bool enabled, link, progress;
    };
    // The rows also fix the precedence: scanning beats removing, and both beat the counts. With 10
    // items and 4 checked the Remove button is enabled; with 0 checked it is disabled, yet the
    // results link stays because there is still something to look at.
    const Row rows[] = {
        {"no tool", false, false, false, 0, 0, "Scan your Mac for Junk", Box::ButtonAction::Scan, true, false, false},
        {"scanning", true, true, false, 10, 10, "Scanning… Please wait", Box::ButtonAction::StopScan, true, false, true},
        {"scanning wins over removing", true, true, true, 10, 10, "Scanning… Please wait",
         Box::ButtonAction::StopScan, true, false, true},
        {"removing", true, false, true, 10, 10, "Removing items… Please wait", Box::ButtonAction::None, false, false,
         true},
        {"junk found, some marked", true, false, false, 10, 4, "Safely clean Junk on your Mac",
         Box::ButtonAction::Remove, true, true, false},
        {"junk found, none marked", true, false, false, 10, 0, "Safely clean Junk on your Mac",
         Box::ButtonAction::Remove, false, true, false},
        {"nothing found", true, false, false, 0, 0, "Scan your Mac for Junk", Box::ButtonAction::Scan, true, false,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Box::State state = Box::stateFor(row.tool, row.scanning, row.removing, row.items, row.checked);
        // The titles hold a non-ASCII ellipsis, so they are decoded as UTF-8 before comparing.
        EXPECT_EQ(state.title, QString::fromUtf8(row.title));
        EXPECT_EQ(state.action, row.action);
        EXPECT_EQ(state.buttonEnabled, row.enabled);
        EXPECT_EQ(state.showsResultsLink, row.link);
        EXPECT_EQ(state.showsProgressGraph, row.progress);
    }
}

TEST(QuickCleanupStatusBox, GraphNumbers)
{
    OPXQuickCleanupProgresStatusViewController progress;
    progress.setAmountOfTasksToDo(9);
    progress.update();
    // The graph is a little wider than its 9 tasks: 9 × 1.02 = 9.18. The empty fill's tip is 0.003
    // of that width, 9.18 × 0.003 = 0.02754.
    EXPECT_FLOAT_EQ(progress.graphWidth(), 9.18f);
    EXPECT_NEAR(progress.fillTip(), 0.02754, 1e-6); // an empty fill sits at its thin base
    EXPECT_DOUBLE_EQ(progress.trackTip(), 9);
    progress.setAmountOfCompletedTasks(3);
    // Once tasks are completed the tip is in task units, so 3 of 9 puts it at exactly 3 with no
    // base added. No second update() is needed to read it.
    EXPECT_DOUBLE_EQ(progress.fillTip(), 3);
    progress.reset();
    EXPECT_EQ(progress.amountOfCompletedTasks(), 0u);

    using Disk = OPXDiskUsageStatusViewController;
    // The values are total, free and used, in that order.
    const Disk::Volume volume{1000000, 400000, 600000};
    // One percent of 1,000,000 is 10,000, so 10 bytes of junk are drawn as 10,000 and used shrinks
    // from 600,000 to 590,000. Free space is untouched, so the parts still add up to the volume.
    const Disk::Parts small = Disk::partsFor(volume, 10); // drawn as 1 %, taken from the used part
    EXPECT_DOUBLE_EQ(small.junk, 10000);
    EXPECT_DOUBLE_EQ(small.used, 590000);
    EXPECT_DOUBLE_EQ(small.free, 400000);
    // The legend skips the minimum: 600,000 − 10 = 599,990.
    const Disk::Parts legend = Disk::legendPartsFor(volume, 10); // the true sizes
    EXPECT_DOUBLE_EQ(legend.junk, 10);
    EXPECT_DOUBLE_EQ(legend.used, 599990);
    // The minimum is for junk that exists; zero junk draws no slice.
    EXPECT_DOUBLE_EQ(Disk::partsFor(volume, 0).junk, 0);
    // 50,000 is 5 % of the volume, above the minimum, so it is drawn as it is and used becomes
    // 550,000.
    EXPECT_DOUBLE_EQ(Disk::partsFor(volume, 50000).junk, 50000);
    EXPECT_DOUBLE_EQ(Disk::partsFor(volume, 50000).used, 550000);
}

// Adds nothing to the base fixture, which supplies home() and defaults(); it gives these tests a
// suite name of their own.
class QuickCleanupStatusBoxFollowsTool : public tw::test::QuickCleanupTest {};

TEST_F(QuickCleanupStatusBoxFollowsTool, DiskFiguresAddUpInOneUnitAndShowTheLastScan)
{
    constexpr quint64 GB = Q_UINT64_C(1000000000);
    Box box;
    // The figures are set on the box's own disk controller, so the volume line read from the box
    // further down comes from the same source.
    OPXDiskUsageStatusViewController *disk = box.diskUsageController();
    // 1000 GB of which 900 GB are used and 68 GB available to the user; the
    // 32 GB reserved for root are neither.
    disk->setVolumeSource([] { return OPXDiskUsageStatusViewController::Volume{1000 * GB, 68 * GB, 900 * GB}; });
    // No scan yet in this session: the last completed scan's finding is shown
    // (as after a relaunch); none stored is "Unknown".
    disk->update();
    // With junk unknown nothing is taken from the used part, which shows the full 900 GB.
    EXPECT_EQ(disk->legendTitles(), (QStringList{QStringLiteral("Used Space: 900 GB"),
                                                  QStringLiteral("Junk Files: Unknown"),
                                                  QStringLiteral("Free Space: 68 GB")}));
    // 3 * GB / 2 is 1.5 GB in whole bytes. The legend takes it from used: 900 − 1.5 = 898.5.
    OPXQuickCleanupPreferences::setLastScanResult(3 * GB / 2);
    disk->update();
    EXPECT_EQ(disk->legendTitles(), (QStringList{QStringLiteral("Used Space: 898.5 GB"),
                                                  QStringLiteral("Junk Files: 1.5 GB"),
                                                  QStringLiteral("Free Space: 68 GB")}));
    const OPXDiskUsageStatusViewController::Parts parts = disk->parts();
    EXPECT_DOUBLE_EQ(parts.used + parts.junk + parts.free, double(968 * GB)); // df's Used + Avail

    // The volume line: the volume's own name and the same total, same unit.
    box.setQuickCleanup(nullptr);
    const QString line = box.systemDriveNameLabel()->text();
    // Sizes step up by 1000, so the 1000 GB total reads as 1 TB.
    EXPECT_TRUE(line.endsWith(QStringLiteral(": 1 TB"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("System Volume Name"))) << line.toStdString();
    // An empty bold tag at the start would mean that no volume name was found.
    EXPECT_FALSE(line.startsWith(QStringLiteral("<b></b>"))) << line.toStdString();

    disk->setVolumeSource([] { return OPXDiskUsageStatusViewController::Volume{}; }); // "/" unreadable
    // Without this the 1.5 GB stored above would still be the last scan's result.
    OPXQuickCleanupPreferences::setLastScanResult(0);
    disk->update();
    EXPECT_EQ(disk->legendTitles(), (QStringList{QStringLiteral("Used Space: Unknown"),
                                                  QStringLiteral("Junk Files: Unknown"),
                                                  QStringLiteral("Free Space: Unknown")}));
}

TEST_F(QuickCleanupStatusBoxFollowsTool, UnboundThenScanningThenResults)
{
    Box box;
    // A box with no tool bound shows the same state as the "no tool" row of the table.
    EXPECT_EQ(box.titleTextField()->text(), QStringLiteral("Scan your Mac for Junk"));
    EXPECT_TRUE(box.actionButton()->isEnabled());
    EXPECT_TRUE(box.viewScanResults()->isHidden());
    EXPECT_EQ(box.currentViewController(), box.diskUsageController());
    EXPECT_TRUE(box.lastScanLabel()->text().endsWith(QStringLiteral("--")));

    home().fileOfSize(QStringLiteral("Library/Caches/com.example.A"), 4096);
    // One cleaner is enabled, so the scan has a single task; the task count of 1 checked below
    // depends on it.
    defaults().setObject(OPXQuickCleanupManager::kEnabledCleanersKey, QVariantMap{{QStringLiteral("55xx00xx55"), 1}});
    OPXQuickCleanupPluginViewController tool;
    tool.initialize();
    box.setQuickCleanup(&tool);

    // What the box shows at the moment the tool starts scanning.
    struct Seen {
        QString title;
        // The defaults are the opposite of what is expected later, so a field that was not filled
        // in fails its check.
        bool progressGraph = false;
        quint64 tasks = 0;
        bool timer = true;
        QString lastScan = QStringLiteral("unset");
    };
    std::optional<Seen> seen;
    // Qt calls slots in the order they were connected. Connecting after setQuickCleanup lets slots
    // the box connected there run first, so the snapshot shows the box as already updated.
    QObject::connect(&tool, &OPXPluginViewController::scanningChanged, &box, [&](bool scanning) {
        // Keeps the first start; a later one must not overwrite the snapshot.
        if (scanning && !seen)
            seen = Seen{box.titleTextField()->text(), box.currentViewController() == box.quickCleanupProgressController(),
                        box.quickCleanupProgressController()->amountOfTasksToDo(), box.isLastScanTimerActive(),
                        box.lastScanLabel()->text()};
    });
    box.scan();
    // Stops the test here on a timeout, since seen is dereferenced below.
    ASSERT_TRUE(tw::test::waitFor([&] { return seen.has_value(); }));
    EXPECT_EQ(seen->title, QStringLiteral("Scanning… Please wait"));
    EXPECT_TRUE(seen->progressGraph);
    EXPECT_EQ(seen->tasks, 1u);
    EXPECT_FALSE(seen->timer);
    EXPECT_TRUE(seen->lastScan.isEmpty());

    // Started from the box, the results follow without delay.
    ASSERT_TRUE(tw::test::waitFor([&] { return !tool.isScanning() && !box.viewScanResults()->isHidden(); }));
    EXPECT_EQ(box.titleTextField()->text(), QStringLiteral("Safely clean Junk on your Mac"));
    EXPECT_EQ(box.actionButton()->text(), QStringLiteral("Clean Now"));
    EXPECT_TRUE(box.actionButton()->isEnabled());
    EXPECT_EQ(box.currentViewController(), box.diskUsageController());
    EXPECT_TRUE(box.isLastScanTimerActive());
    // A lower bound, because no volume source is set here and small junk is drawn as at least 1 %
    // of the disk.
    EXPECT_GE(box.diskUsageController()->parts().junk, 4096.0);
}

} // namespace
