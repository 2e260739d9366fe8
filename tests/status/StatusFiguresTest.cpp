// The Status figures as df and the desktop give them: the disk bar from a
// fixture statvfs with blocks reserved for root, and the installed
// applications counted from fixture XDG applications folders.
#include "Classes/Plugins/Status/QVDetermineApplicationsSummaryInfoOperation.h"
#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"
#include "Platform/Hardware/DiskFigures.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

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
