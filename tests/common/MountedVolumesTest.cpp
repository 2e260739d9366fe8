// The volumes a person sees as mounted disks, filtered from a fixture mount
// table, and the read-only flag of the volume holding a path.

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/MountedVolumes.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QMap>

namespace {

class MountedVolumesTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(MountedVolumesTest, PseudoAndHiddenMountsAreSkipped)
{
    tw::test::TreeBuilder tree(env().base());
    const QString usb = tree.dir(QStringLiteral("media/USB STICK"));
    const QString data = tree.dir(QStringLiteral("data"));
    const QString boundFile = tree.file(QStringLiteral("hosts"), "x");
    QString escapedUsb = usb;
    escapedUsb.replace(QLatin1Char(' '), QStringLiteral("\\040"));
    const QString table = QStringLiteral(
        "20 1 0:19 / / rw - overlay overlay rw\n"
        "21 20 0:20 / /proc rw - proc proc rw\n"
        "22 20 0:21 / /sys ro - sysfs sysfs ro\n"
        "23 20 0:5 / /dev rw - devtmpfs udev rw\n"
        "24 20 0:22 / /run rw - tmpfs tmpfs rw\n"
        "25 24 0:23 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "26 20 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "27 20 7:3 / /snap/core/123 ro - squashfs /dev/loop3 ro\n"
        "28 20 0:30 / /tmp rw - tmpfs tmpfs rw\n"
        "29 20 8:17 / %1 rw - vfat /dev/sdb1 rw\n"
        "30 20 8:2 / %2 rw - ext4 /dev/sda2 rw\n"
        "31 20 8:3 / %2 rw - xfs /dev/sda3 rw\n"
        "32 20 8:2 /hosts %3 rw - ext4 /dev/sda2 rw\n"
        "33 20 0:40 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw\n"
        "34 20 0:41 / /home/a/.cache/doc rw - fuse.portal portal rw\n"
        "35 20 0:42 / /mnt/.hidden rw - ext4 /dev/sdc1 rw\n"
        "36 20 0:43 / /srv/nfs rw - nfs4 server:/export rw\n")
        .arg(escapedUsb, data, boundFile);

    const QList<tw::MountEntry> visible = tw::visibleMountedVolumes(tw::parseMountInfo(table));
    QStringList points;
    for (const tw::MountEntry &entry : visible)
        points.append(entry.mountPoint);
    EXPECT_EQ(points, (QStringList{QStringLiteral("/"), usb, data, QStringLiteral("/srv/nfs")}));
    // The mount that hides an earlier one on the same point is the one kept.
    EXPECT_EQ(visible.at(2).fileSystemType, QStringLiteral("xfs"));

    // The same through the mount table of the machine's fixture.
    tree.file(QStringLiteral("proc/self/mountinfo"), table.toUtf8());
    tw::HardwareRoots roots;
    roots.proc = tree.path(QStringLiteral("proc"));
    tw::HardwareRoots::setCurrent(roots);
    EXPECT_EQ(tw::mountedVolumePaths(), points);
}

// Each file system is one volume, by its own root: bind mounts of folders
// (the mount table's root field names a folder) and further mounts of a file
// system already listed are left out.
TEST_F(MountedVolumesTest, EachFileSystemIsListedOnceByItsOwnRoot)
{
    const struct {
        const char *line;
        bool listed;
    } rows[] = {
        {"25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", true},
        {"40 25 8:1 /etc/cron.daily /etc/cron.daily rw,relatime - ext4 /dev/sda1 rw", false},
        {"41 25 8:1 /usr/share/mime /usr/share/mime ro,relatime - ext4 /dev/sda1 rw", false},
        {"42 25 8:17 / /media/usb rw,nosuid - vfat /dev/sdb1 rw", true},
        {"43 25 8:17 / /mnt/usb\040again rw,nosuid - vfat /dev/sdb1 rw", false},
        // A folder of a disk whose root is mounted nowhere.
        {"44 25 8:33 /exports/projects /srv/projects rw - xfs /dev/sdc1 rw", false},
        // btrfs: a subvolume's mount shows that subvolume's root; the first
        // one listed stands for the file system.
        {"45 25 0:40 /@data /data rw,relatime - btrfs /dev/sdd1 rw,space_cache=v2,subvolid=257,subvol=/@data", true},
        {"46 45 0:40 /@home /data/home rw,relatime - btrfs /dev/sdd1 rw,subvolid=258,subvol=/@home", false},
        {"47 25 0:40 /@data/www /srv/www rw,relatime - btrfs /dev/sdd1 rw,subvolid=257,subvol=/@data", false},
        // The whole file system's root goes before a subvolume's.
        {"48 25 0:41 /@ /store rw - btrfs /dev/sde1 rw,subvolid=256,subvol=/@", false},
        {"49 25 0:41 / /store-top rw - btrfs /dev/sde1 rw,subvolid=5,subvol=/", true},
    };
    QByteArray table;
    QStringList expected;
    for (const auto &row : rows) {
        table += QByteArray(row.line) + '\n';
        if (row.listed)
            expected.append(tw::parseMountInfo(QByteArray(row.line)).value(0).mountPoint);
    }
    QStringList listed;
    for (const tw::MountEntry &entry : tw::fileSystemVolumes(tw::parseMountInfo(table)))
        listed.append(entry.mountPoint);
    EXPECT_EQ(listed.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(MountedVolumesTest, ReadOnlyFlag)
{
    tw::test::TreeBuilder tree(env().base());
    EXPECT_FALSE(tw::isVolumeReadOnly(tree.file(QStringLiteral("a.txt"), "a")));
    EXPECT_FALSE(tw::isVolumeReadOnly(env().base() + QStringLiteral("/missing/file")));
    EXPECT_FALSE(tw::isVolumeReadOnly(QString()));

    // Every mount of this machine answers as its own mount options say.
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    ASSERT_TRUE(mountinfo.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(mountinfo.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QMap<QString, bool> readOnlyByPoint;  // the last mount on a point is the one seen
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        const tw::MountEntry parsed = tw::parseMountInfo(line).value(0);
        const QString point = parsed.mountPoint;
        if (fields.size() < 6 || point.isEmpty() || point.contains(QLatin1Char('\\')))
            continue;
        // The mount's own options come first, then the file system's.
        const QStringList mountOptions = fields.at(5).split(QLatin1Char(','));
        EXPECT_EQ(parsed.options.mid(0, mountOptions.size()), mountOptions);
        EXPECT_GT(parsed.options.size(), mountOptions.size());
        readOnlyByPoint.insert(point, mountOptions.contains(QStringLiteral("ro")));
    }
    int checked = 0;
    for (auto it = readOnlyByPoint.cbegin(); it != readOnlyByPoint.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(tw::isVolumeReadOnly(it.key()), it.value());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
