// The figures a volume is shown with: its size and the space available to
// the user from file-system statistics, and the name a user knows it by.

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/Volumes.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <sys/statvfs.h>

using tw::test::TreeBuilder;

TEST(VolumeFiguresTest, FreeSpaceIsWhatTheUserMayUse)
{
    // The statvfs fields that go in, and the two byte counts that must come out.
    struct Row {
        const char *label;
        unsigned long frsize, bsize;
        fsblkcnt_t blocks, bfree, bavail;
        quint64 total, free;
    };
    const Row rows[] = {
        // 5 % reserved for root: free space is the available part, as df's "Avail".
        {"reserved blocks", 4096, 4096, 1000000, 300000, 250000, 4096000000ull, 1024000000ull},
        {"fragment size is the unit", 1024, 4096, 2000, 1000, 1000, 2048000ull, 1024000ull},
        {"no fragment size", 0, 512, 100, 50, 40, 51200ull, 20480ull},
        {"full for users", 4096, 4096, 100, 5, 0, 409600ull, 0ull},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Zeroed first, so the fields no row sets have a defined value.
        struct statvfs statistics {};
        statistics.f_frsize = row.frsize;
        statistics.f_bsize = row.bsize;
        statistics.f_blocks = row.blocks;
        statistics.f_bfree = row.bfree;
        statistics.f_bavail = row.bavail;
        // Blocks are counted in f_frsize, or in f_bsize when that is 0: 100 * 512 = 51200 in the
        // third row. Free space takes f_bavail, so the last row gives 0 although 5 blocks are
        // free.
        const tw::FileSystemSize size = tw::fileSystemSizeFromStatistics(statistics);
        EXPECT_EQ(size.total, row.total);
        EXPECT_EQ(size.free, row.free);
    }
}

TEST(VolumeFiguresTest, NameIsTheLabelElseTheMountPointsName)
{
    tw::test::TempEnvironment env;
    TreeBuilder tree(env.base());
    tree.file(QStringLiteral("dev/sda2"));
    tree.file(QStringLiteral("dev/sdb1"));
    tree.dir(QStringLiteral("dev/disk/by-label"));
    // Link names here write a space as \x20, which the display name must turn back. The relative
    // target leads from dev/disk/by-label to dev/sda2.
    tree.symlink(QStringLiteral("dev/disk/by-label/Work\\x20Disk"), QStringLiteral("../../sda2"));
    tw::HardwareRoots roots;
    roots.dev = tree.path(QStringLiteral("dev"));
    // The roots apply to the whole process, so they are reset at the end of the test.
    tw::HardwareRoots::setCurrent(roots);

    const auto mount = [](const char *point, const char *source) {
        tw::MountEntry entry;
        entry.mountPoint = QString::fromLatin1(point);
        entry.source = QString::fromLatin1(source);
        entry.fileSystemType = QStringLiteral("ext4");
        return entry;
    };
    EXPECT_EQ(tw::volumeDisplayName(mount("/", "/dev/sda2")), QStringLiteral("Work Disk"));
    // sdb1 has no label link, so the last part of the mount point is used; "/" has no such part
    // and stays as it is.
    EXPECT_EQ(tw::volumeDisplayName(mount("/media/stick", "/dev/sdb1")), QStringLiteral("stick"));
    EXPECT_EQ(tw::volumeDisplayName(mount("/", "/dev/sdb1")), QStringLiteral("/"));
    // This source is not a device path, so there is no label to find.
    EXPECT_EQ(tw::volumeDisplayName(mount("/", "overlay")), QStringLiteral("/"));
    tw::HardwareRoots::reset();
}
