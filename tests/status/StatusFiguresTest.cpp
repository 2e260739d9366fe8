// The Status figures as df and the desktop give them: the disk bar from a
// fixture statvfs with blocks reserved for root, the installed applications
// counted from fixture XDG applications folders, and the figures read again
// whenever the screen is shown or a volume comes or goes.
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupStatusViewController.h"
#include "Classes/Plugins/Status/QVDetermineApplicationsSummaryInfoOperation.h"
#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"
#include "Classes/Plugins/Status/ui/OPXSummaryInfoViewStatusController.h"
#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"
#include "Platform/Hardware/DiskFigures.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/MountWatcher.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QTest>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

using namespace tw::test;
using Disk = OPXDiskUsageStatusViewController;

TEST(StatusFiguresTest, UsedAndFreeAreDfsUsedAndAvailWithTheReservedBlocksInNeither)
{
    struct statvfs st {};
    st.f_frsize = 4096;
    st.f_bsize = 65536; // f_frsize is the unit
    st.f_blocks = 1000000;
    st.f_bfree = 300000;  // free for root
    st.f_bavail = 250000; // free for the user: 50000 blocks are reserved
    const tw::DiskFigures size = tw::diskFiguresFromStatistics(st);
    EXPECT_EQ(size.size, 1000000ull * 4096);
    EXPECT_EQ(size.reserved(), 50000ull * 4096);
    EXPECT_EQ(size.used, 700000ull * 4096); // df's "Used"
    EXPECT_EQ(size.free, 250000ull * 4096); // df's "Avail"

    const Disk::Volume volume{size.size, size.free, size.used};
    const Disk::Parts legend = Disk::legendPartsFor(volume, 0);
    EXPECT_DOUBLE_EQ(legend.used, double(size.used));
    EXPECT_DOUBLE_EQ(legend.free, double(size.free));
    // With junk: it comes out of the used part, the whole stays Used + Avail.
    const Disk::Parts drawn = Disk::partsFor(volume, 100ull * 4096);
    EXPECT_DOUBLE_EQ(drawn.used + drawn.junk + drawn.free, double(size.used + size.free));
    EXPECT_DOUBLE_EQ(Disk::legendPartsFor(volume, 100ull * 4096).used, double(size.used - 100ull * 4096));
    const Disk::Range range = Disk::rangeFor(volume.whole());
    EXPECT_LT(range.to, double(size.size)) << "the bar spans Used + Avail, not the reserved blocks";

    // A file system that reports more free blocks than it has counts none used.
    st.f_bfree = st.f_blocks + 1;
    EXPECT_EQ(tw::diskFiguresFromStatistics(st).used, 0u);
}

TEST(StatusFiguresTest, InstalledCountsEachShownDesktopApplicationOnce)
{
    TempEnvironment env;
    TreeBuilder system(env.xdgDataDir() + QStringLiteral("/applications"));
    TreeBuilder user(env.homePath(QStringLiteral(".local/share/applications")));
    const QByteArray app = "[Desktop Entry]\nType=Application\nName=A\nExec=a\n";
    system.file(QStringLiteral("org.example.Editor.desktop"), app);
    system.file(QStringLiteral("kde/org.example.Viewer.desktop"), app); // desktop id kde-org.example.Viewer.desktop
    system.file(QStringLiteral("org.example.Helper.desktop"), app + "NoDisplay=true\n");
    system.file(QStringLiteral("org.example.Site.desktop"), "[Desktop Entry]\nType=Link\nName=S\nURL=https://example.org\n");
    system.file(QStringLiteral("org.example.Removed.desktop"), app);
    system.file(QStringLiteral("README"), "not an entry");
    // The user's entries win by desktop id: one the same, one hiding the system's.
    user.file(QStringLiteral("org.example.Editor.desktop"), app);
    user.file(QStringLiteral("org.example.Removed.desktop"), app + "Hidden=true\n");
    user.file(QStringLiteral("org.example.Mine.desktop"), app);

    EXPECT_EQ(QVDetermineApplicationsSummaryInfoOperation::desktopApplicationsCount(), 3u)
        << "Editor, kde-Viewer and Mine";
}

// Used and Free are read again each time the screen is shown and when a
// mount is made or undone (any file system), together with the junk found
// and the applications counts.
TEST(StatusFiguresTest, FiguresAreReadAgainWhenShownAndWhenAVolumeComesOrGoes)
{
    constexpr quint64 GB = Q_UINT64_C(1000000000);
    TempEnvironment env;
    TreeBuilder machine(env.base() + QStringLiteral("/machine"));
    const QString stick = machine.dir(QStringLiteral("media/stick"));
    const QString table = QStringLiteral("proc/self/mountinfo");
    const QByteArray root = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    machine.file(table, root);
    tw::HardwareRoots roots;
    roots.proc = machine.path(QStringLiteral("proc"));
    tw::HardwareRoots::setCurrent(roots);
    OPXQuickCleanupPreferences::setLastScanResult(0);

    Disk::Volume volume{100 * GB, 40 * GB, 55 * GB};
    QVStatusPlugin status;
    status.setBatteryCheck([] { return false; });
    status.resize(900, 700);
    status.initialize();
    status.loadViewIfNeeded();
    Disk *disk = status.quickCleanupStatus()->diskUsageController();
    disk->setVolumeSource([&volume] { return volume; });
    OPXSummaryInfoViewStatusController *summary = status.summaryViewStatusViewController();
    const auto countFinished = [&] {
        return QTest::qWaitFor([&] { return !summary->determineApplicationsSummaryInfoOperation(); }, 10000);
    };

    status.pluginsViewDidAppear();
    EXPECT_EQ(disk->legendTitles(), (QStringList{QStringLiteral("Used Space: 55 GB"), QStringLiteral("Junk Files: Unknown"),
                                                 QStringLiteral("Free Space: 40 GB")}));
    ASSERT_TRUE(countFinished());
    status.pluginsViewDidDisappear();

    // Another tool freed space and found junk meanwhile.
    volume = {100 * GB, 50 * GB, 45 * GB};
    OPXQuickCleanupPreferences::setLastScanResult(2 * GB);
    status.pluginsViewDidAppear();
    EXPECT_EQ(disk->legendTitles(), (QStringList{QStringLiteral("Used Space: 43 GB"), QStringLiteral("Junk Files: 2 GB"),
                                                 QStringLiteral("Free Space: 50 GB")}));
    EXPECT_TRUE(summary->determineApplicationsSummaryInfoOperation()) << "the counts are made anew";
    ASSERT_TRUE(countFinished());

    // Mounts come and go while the screen shows: a volume, and a memory file
    // system, which is no volume but may hold what is counted.
    auto *mounts = status.findChild<tw::MountWatcher *>();
    ASSERT_TRUE(mounts);
    const QByteArray stickLine =
        QStringLiteral("40 22 8:17 / %1 rw,relatime shared:2 - vfat /dev/sdb1 rw\n").arg(stick).toUtf8();
    const QByteArray scratchLine =
        QStringLiteral("41 22 0:50 / %1 rw,relatime shared:3 - tmpfs tmpfs rw\n").arg(machine.dir(QStringLiteral("scratch"))).toUtf8();
    const struct {
        const char *name;
        QByteArray table;
        int freeGB;
    } changes[] = {
        {"a volume mounted", root + stickLine, 49},
        {"a memory file system mounted", root + stickLine + scratchLine, 48},
        {"the memory file system unmounted", root + stickLine, 47},
        {"the volume unmounted", root, 46},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        volume.free -= GB;
        volume.used += GB;
        machine.file(table, change.table);
        mounts->check();
        EXPECT_EQ(disk->legendTitles().constLast(), QStringLiteral("Free Space: %1 GB").arg(change.freeGB));
        EXPECT_TRUE(summary->determineApplicationsSummaryInfoOperation()) << "the counts are made anew";
        ASSERT_TRUE(countFinished());
    }
    status.pluginsViewDidDisappear();
    OPXQuickCleanupPreferences::setLastScanResult(0);
    tw::HardwareRoots::reset();
}
