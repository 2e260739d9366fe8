// Volume facts from a fixture machine: a mount table whose mount points are
// real temporary folders, sysfs device folders for each bus, and UUID links.

#include "Common/LUNDiskVolume.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/Volumes.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFileInfo>
#include <QSet>

using tw::test::TreeBuilder;

namespace {

// Tests how a path is turned into facts about the volume that holds it, without touching the real
// machine's devices. SetUp writes small proc, sys and dev trees below a temporary folder and
// points the process-wide hardware roots at them; TearDown puts the roots back. A test then takes
// a mount point from mounts and builds a LUNDiskVolume for it or for something inside it, or calls
// mountForPath directly. The answer comes from joining the mount table's device number or source
// name with the sysfs folders and UUID links. Sizes are the exception: they come from the real
// file system.
class DiskVolumeTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the tree is built under env().base().
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base());
        const QString pci = QStringLiteral("sys/devices/pci0000:00/");
        // SATA solid-state disk, partition 1.
        addBlock(QStringLiteral("8:1"), pci + QStringLiteral("0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda"),
                 QStringLiteral("sda1"), QStringLiteral("0"), QStringLiteral("1111-aaaa"));
        // Second partition of the same disk, under LVM below.
        addBlock(QStringLiteral("8:2"), pci + QStringLiteral("0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda"),
                 QStringLiteral("sda2"), QStringLiteral("0"), QString());
        // USB rotational disk.
        addBlock(QStringLiteral("8:17"), pci + QStringLiteral("0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"),
                 QStringLiteral("sdb1"), QStringLiteral("1"), QStringLiteral("2222-bbbb"));
        // NVMe disk whose btrfs mount reports an anonymous device number.
        addBlock(QStringLiteral("259:2"), pci + QStringLiteral("0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1"),
                 QStringLiteral("nvme0n1p2"), QStringLiteral("0"), QStringLiteral("3333-cccc"));
        // Loop device (a mounted image file).
        addBlock(QStringLiteral("7:0"), QStringLiteral("sys/devices/virtual/block"), QStringLiteral("loop0"),
                 QString(), QStringLiteral("4444-dddd"), /*partition=*/false);
        // Device-mapper volume on sda2.
        addBlock(QStringLiteral("253:0"), QStringLiteral("sys/devices/virtual/block"), QStringLiteral("dm-0"),
                 QStringLiteral("0"), QStringLiteral("5555-eeee"), false);
        // dm-0 lies under devices/virtual just as loop0 does, so its own place says nothing about
        // a bus. This link leads to the disk below it, from which the "lvm" row gets SATA. The
        // four ".." climb from slaves to sys/devices.
        tree->symlink(QStringLiteral("sys/devices/virtual/block/dm-0/slaves/sda2"),
                      QStringLiteral("../../../../pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2"));
        // The mount of this partition gives 0:45, for which there is no sys/dev/block link. The
        // device has to be found by its name, taken from the mount's source /dev/nvme0n1p2, and
        // this is the entry for that name.
        tree->symlink(QStringLiteral("sys/class/block/nvme0n1p2"),
                      QStringLiteral("../../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p2"));

        // The root mount catches each path that lies under none of the mounts below. Its id, 20,
        // is the parent id those mounts give.
        QString mountinfo = QStringLiteral("20 1 0:19 / / rw - overlay overlay rw\n");
        int id = 30;
        const auto mount = [&](const char *name, const char *device, const char *type, const char *source) {
            // The folder must exist before its path is resolved, since canonicalFilePath() returns
            // an empty string for a missing one. The resolved form is used so that a link in the
            // temporary folder's path does not keep the table and the paths looked up from
            // matching.
            const QString point = QFileInfo(tree->dir(QStringLiteral("mnt/") + QLatin1String(name))).canonicalFilePath();
            mounts.insert(QLatin1String(name), point);
            QString escaped = point;
            // Fields in mountinfo are separated by blanks, so a blank in a path is written as the
            // four characters \040: "usb stick" becomes "usb\040stick". The map above keeps the
            // plain form for the tests to compare with.
            escaped.replace(QLatin1Char(' '), QStringLiteral("\\040"));
            // The last arg() call fills %2 to %5 in one pass, so a percent sign in a path is not
            // taken for a placeholder.
            mountinfo += QStringLiteral("%1 20 %2 / %3 rw,relatime shared:1 - %4 %5 rw\n")
                             .arg(id++).arg(QLatin1String(device), escaped, QLatin1String(type), QLatin1String(source));
        };
        mount("ssd", "8:1", "ext4", "/dev/sda1");
        mount("usb stick", "8:17", "vfat", "/dev/sdb1");
        mount("nvme", "0:45", "btrfs", "/dev/nvme0n1p2");
        mount("image", "7:0", "ext4", "/dev/loop0");
        mount("lvm", "253:0", "xfs", "/dev/mapper/vg-root");
        mount("nfs", "0:50", "nfs4", "server:/export");
        tree->file(QStringLiteral("proc/self/mountinfo"), mountinfo.toUtf8());
        // The mount's source is a mapper name, while sysfs and the UUID link use dm-0; this link
        // joins the two.
        tree->symlink(QStringLiteral("dev/mapper/vg-root"), QStringLiteral("../dm-0"));

        tw::HardwareRoots roots;
        roots.proc = tree->path(QStringLiteral("proc"));
        roots.sys = tree->path(QStringLiteral("sys"));
        roots.dev = tree->path(QStringLiteral("dev"));
        roots.etc = tree->path(QStringLiteral("etc"));
        tw::HardwareRoots::setCurrent(roots);
    }
    void TearDown() override
    {
        // The roots are shared by the whole process, so they are reset before the folders they
        // point to go away with the environment.
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }

    // A block device: <parent>/<name> in sysfs, its /sys/dev/block link, the
    // disk's rotational flag and a /dev/disk/by-uuid link.
    void addBlock(const QString &number, const QString &parent, const QString &name, const QString &rotational,
                  const QString &uuid, bool partition = true)
    {
        const QString device = parent + QLatin1Char('/') + name;
        tree->dir(device);
        if (partition)
            tree->file(device + QStringLiteral("/partition"), "1\n");
        // The flag belongs to the whole disk: for sda1 it goes to sda/queue/rotational, for dm-0
        // to its own folder. An empty value writes no file, which leaves the medium of loop0
        // unknown.
        if (!rotational.isEmpty())
            tree->file((partition ? parent : device) + QStringLiteral("/queue/rotational"), rotational.toUtf8() + '\n');
        // mid(4) drops "sys/", and "../../" leads from sys/dev/block back to sys, so 8:1 points to
        // ../../devices/pci0000:00/ and on to sda/sda1.
        tree->symlink(QStringLiteral("sys/dev/block/") + number, QStringLiteral("../../") + device.mid(4));
        if (!uuid.isEmpty())
            tree->symlink(QStringLiteral("dev/disk/by-uuid/") + uuid, QStringLiteral("../../") + name);
    }

    std::unique_ptr<TreeBuilder> tree;
    // From the short name given to mount() to the resolved mount point, with blanks unescaped.
    QHash<QString, QString> mounts;
};

TEST_F(DiskVolumeTest, FactsPerBus)
{
    struct Row { const char *mount; const char *protocol; const char *medium; const char *uuid; bool solid; };
    // An empty string means the fact is not known. An unknown medium counts as not solid state, as
    // "image" and "nfs" show.
    const Row rows[] = {
        {"ssd", "SATA", "Solid State", "1111-aaaa", true},
        {"usb stick", "USB", "Rotational", "2222-bbbb", false},
        {"nvme", "PCI", "Solid State", "3333-cccc", true},
        {"image", "Virtual Interface", "", "4444-dddd", false}, // no queue/rotational
        {"lvm", "SATA", "Solid State", "5555-eeee", true},
        {"nfs", "", "", "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mount);
        const QString folder = mounts.value(QLatin1String(row.mount)) + QStringLiteral("/folder");
        // The tree takes paths relative to its base, so the base and the slash after it are cut
        // off. This relies on base() being a resolved path itself, as the mount points are.
        tree->dir(folder.mid(env().base().size() + 1));
        const LUNDiskVolume volume(folder);
        EXPECT_EQ(volume.deviceProtocol(), QLatin1String(row.protocol));
        EXPECT_EQ(volume.mediumType(), QLatin1String(row.medium));
        EXPECT_EQ(volume.UUID(), QLatin1String(row.uuid));
        EXPECT_EQ(volume.isSolidState(), row.solid);
        // The name is the last part of the path given, not that of the mount point or the device.
        EXPECT_EQ(volume.name(), QStringLiteral("folder"));
        EXPECT_EQ(volume.URL(), QUrl::fromLocalFile(folder));
        EXPECT_GT(volume.size(), 0u); // statvfs of the real file system
    }
}

// Two volumes are equal when they share a UUID, whatever path each was made from: the mount point
// and a file in it both lead to 1111-aaaa. Equal volumes must also hash alike, or QSet would keep
// both.
TEST_F(DiskVolumeTest, EqualityFollowsTheUUID)
{
    const QString ssd = mounts.value(QStringLiteral("ssd"));
    tree->file(ssd.mid(env().base().size() + 1) + QStringLiteral("/a.txt"), "a");
    const LUNDiskVolume root(ssd);
    const LUNDiskVolume file(ssd + QStringLiteral("/a.txt"));
    const LUNDiskVolume usb(mounts.value(QStringLiteral("usb stick")));
    EXPECT_TRUE(root == file);
    EXPECT_EQ(qHash(root), qHash(file));
    EXPECT_FALSE(root == usb);

    QSet<LUNDiskVolume> set{root, file, usb};
    // Three go in, and root and file count as one.
    EXPECT_EQ(set.size(), 2);

    // A network volume has no UUID and equals no other volume, not even one
    // made for the same folder.
    const LUNDiskVolume nfs(mounts.value(QStringLiteral("nfs")));
    const LUNDiskVolume nfsAgain(mounts.value(QStringLiteral("nfs")));
    EXPECT_FALSE(nfs.isEqualToVolume(&nfsAgain));
    EXPECT_FALSE(nfs.isEqualToVolume(nullptr));
    EXPECT_EQ(nfs.hash(), 0u);
    EXPECT_TRUE(root.description().contains(QStringLiteral("isSolidState = YES")));
}

// A volume made without a path answers with empty strings and zeros. Setting the medium type by
// hand changes isSolidState() too, so that answer follows the medium's text.
TEST_F(DiskVolumeTest, EmptyVolumeAndMediumOverride)
{
    LUNDiskVolume empty;
    EXPECT_TRUE(empty.URL().isEmpty());
    EXPECT_TRUE(empty.name().isEmpty());
    EXPECT_TRUE(empty.UUID().isEmpty());
    EXPECT_TRUE(empty.deviceProtocol().isEmpty());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.freeSize(), 0u);
    EXPECT_FALSE(empty.isSolidState());
    empty.setMediumType(QStringLiteral("Solid State"));
    EXPECT_TRUE(empty.isSolidState());
}

TEST_F(DiskVolumeTest, MountLookupPicksTheDeepestMountAndDecodesEscapes)
{
    // Both "/" and the stick's mount point are prefixes of this path, and the longer one must win.
    // Neither x nor y is created: the lookup needs no existing file.
    const auto entry = tw::mountForPath(mounts.value(QStringLiteral("usb stick")) + QStringLiteral("/x/y"));
    ASSERT_TRUE(entry.has_value());
    // The table holds \040 here, so this matches only if the escape was turned back into a blank.
    EXPECT_EQ(entry->mountPoint, mounts.value(QStringLiteral("usb stick")));
    EXPECT_EQ(entry->fileSystemType, QStringLiteral("vfat"));
    // The home folder is under none of the mounts in mnt, which leaves the root entry and its
    // overlay type.
    const auto rootEntry = tw::mountForPath(env().home());
    ASSERT_TRUE(rootEntry.has_value());
    EXPECT_EQ(rootEntry->mountPoint, QStringLiteral("/"));
    EXPECT_FALSE(tw::isLocalDiskFileSystem(rootEntry->fileSystemType));
    // Type names are matched without regard to case.
    EXPECT_TRUE(tw::isLocalDiskFileSystem(QStringLiteral("EXT4")));
}

} // namespace
