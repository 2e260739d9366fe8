// A file is root's only on a file system whose owners the kernel vouches
// for: on a FUSE mount (its daemon says who owns what) or a mount a user
// made, a file reported as root's is not, for the executable filter and for
// the check of the code a served process runs.
#include "UserPeer.h"

#include "FileSystemHelper/Components/ServerComponents/LUNPeerValidator.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/ServiceManagement/ServedClients.h"
#include "tests/support/LoopMount.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TreeBuilder.h"

#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// Owner of the images and of the peer process that stand for an ordinary user; what matters is
// that it is not 0.
constexpr uid_t kUser = 65534;

} // namespace

class FileSystemOwnersTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        // The roots are set for the whole process, so without this a later test would go on
        // reading this test's folders.
        tw::HardwareRoots::reset();
        tw::test::TempEnvironmentTest::TearDown();
    }
};

TEST_F(FileSystemOwnersTest, OnlyMountsWhoseOwnersTheKernelKeepsVouch)
{
    // Folders of mount points as they are now: a link on the way to one,
    // and a link to a mount point changed since the volume was mounted by it.
    tw::test::TreeBuilder places(QFileInfo(env().base()).canonicalFilePath() + QStringLiteral("/places"));
    // links/media leads to media, so the fstab path links/media/music and the mounted path
    // media/music name the same place once resolved.
    places.dir(QStringLiteral("media/music"));
    places.symlink(QStringLiteral("links/media"), QStringLiteral("../media"));
    places.dir(QStringLiteral("elsewhere"));
    // The fstab line names links/stick, which now leads to elsewhere, while the table has that
    // volume at media/stick. Comparing mount points can no longer join the two; only the line's
    // UUID can.
    places.symlink(QStringLiteral("links/stick"), QStringLiteral("../elsewhere"));
    const QByteArray at = QFile::encodeName(places.base());
    // Device nodes (stand-ins) and udev's links to them.
    tw::test::TreeBuilder dev(env().base() + QStringLiteral("/dev"));
    // Plain files are enough, as these tests need only the names and the links to them.
    for (const char *node : {"sdg1", "sdg2", "sdg3", "sdg4", "sdg5", "sdg6", "sdg8"})
        dev.file(QString::fromLatin1(node));
    // Lets the fstab line LABEL=stick be traced to sdg2, the device of the mount at /mnt/by-owner;
    // the UUID link below does the same for sdg8.
    dev.symlink(QStringLiteral("disk/by-label/stick"), QStringLiteral("../../sdg2"));
    dev.symlink(QStringLiteral("disk/by-uuid/0C1D-2E3F"), QStringLiteral("../../sdg8"));
    tw::test::TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    // The third field is the device number the rows ask about, the first is the mount id, and \040
    // is a space in a path. Device 8:1 appears twice, at / and at /Applications, and both mounts
    // are root's. For many of the users' mounts nothing in their line gives them away: the
    // evidence lies in fstab, utab or udisks2's record.
    proc.file(QStringLiteral("self/mountinfo"),
              "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
              "40 27 0:50 / /home/u/remote rw,nosuid,nodev - fuse.sshfs u@host:/ rw,user_id=1000,group_id=1000\n"
              "41 27 0:51 / /media/ntfs rw,relatime - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other\n"
              "42 27 0:52 / /mnt/fuse rw,relatime - fuse tidewell rw,user_id=0,group_id=0\n"
              "43 27 8:17 / /media/stick rw,nosuid,nodev,user - vfat /dev/sdb2 rw\n"
              "44 27 8:33 / /mnt/disk rw,relatime - ext4 /dev/sdc1 rw,user=u\n"
              "45 27 0:60 / /srv rw - btrfs /dev/sdd rw,subvol=/\n"
              "46 27 8:1 /var/apps /Applications rw - ext4 /dev/sda1 rw\n"
              "47 27 0:53 / /mnt/plain rw,nosuid,nodev - fuse.tidewell tidewell rw\n"
              "48 27 7:0 / /mnt/fstab\\040user rw,nosuid,nodev - ext4 /dev/loop0 rw\n"
              "49 27 8:65 / /mnt/old-utab rw - ext4 /dev/sde1 rw\n"
              "140 27 8:113 / /mnt/old\\040utab rw - ext4 /dev/sdh1 rw\n"
              "50 27 8:81 / /mnt/by-helper rw - ext4 /dev/sdf1 rw\n"
              "51 27 8:49 / /media/alice/STICK rw,nosuid,nodev - vfat /dev/sdd1 rw\n"
              "52 27 8:50 / /mnt/by-root rw - ext4 /dev/sdd2 rw\n"
              "53 27 8:97 / /mnt/by\\040fstab rw,nosuid,nodev - vfat /dev/sdg1 rw\n"
              "54 27 8:98 / /mnt/by-owner rw,nosuid,nodev - ext4 /dev/sdg2 rw\n"
              "55 27 8:99 / /mnt/by-group rw,nosuid,nodev - ext4 /dev/sdg3 rw\n"
              "56 27 8:100 / /mnt/fstab-root rw - ext4 /dev/sdg4 rw\n"
              "57 27 8:101 / /mnt/trailing rw,nosuid,nodev - vfat /dev/sdg5 rw\n"
              "58 27 8:102 / /mnt/doubled rw,nosuid,nodev - vfat /dev/sdg6 rw\n"
              "59 27 0:61 / " + at + "/media/music rw,nosuid,nodev - cifs //192.0.2.7/music rw\n"
              "60 27 8:104 / " + at + "/media/stick rw,nosuid,nodev - vfat /dev/sdg8 rw\n");
    // Lines users may mount by ("users", "owner", "group" leave no trace in
    // utab or the table), spelt as mount(8) takes them, and one only root
    // may.
    tw::test::TreeBuilder etc(env().base() + QStringLiteral("/etc"));
    // Tabs and repeated spaces separate fields, and options stand in any order, as in
    // "noauto,group". /mnt/trailing/ and /mnt//doubled must still match the table's /mnt/trailing
    // and /mnt/doubled. The "defaults" line is the counter-example: being listed in fstab does not
    // by itself make a mount a user's.
    etc.file(QStringLiteral("fstab"),
             "# <file system> <mount point> <type> <options> <dump> <pass>\n"
             "/dev/sdg1 /mnt/by\\040fstab vfat users,noauto 0 0\n"
             "LABEL=stick\t/mnt/by-owner  ext4\towner,noauto 0 0\n"
             "/dev/sdg3 /mnt/by-group ext4 noauto,group 0 0\n"
             "/dev/sdg4 /mnt/fstab-root ext4 defaults 0 2\n"
             "/dev/sdg5 /mnt/trailing/ vfat users,exec 0 0\n"
             "/dev/sdg6 /mnt//doubled vfat users,exec 0 0\n"
             "//nas/music " + at + "/links/media/music cifs users,noauto 0 0\n"
             "UUID=0C1D-2E3F " + at + "/links/stick vfat users,exec 0 0\n");
    // libmount keeps a user's mount (an fstab "user" line) out of the table.
    tw::test::TreeBuilder run(env().base() + QStringLiteral("/run"));
    // Entries with an ID can be matched to the mount id in the table; those without one have to be
    // found by what else they hold, such as source and target. A user appears as "user=alice" or
    // as a bare "user", whereas "uhelper" alone names a helper and does not make the mount a
    // user's.
    run.file(QStringLiteral("mount/utab"),
             "ID=48 SRC=/dev/loop0 TARGET=/mnt/fstab\\040user ROOT=/ OPTS=user=alice\n"
             "SRC=/dev/sde1 TARGET=/mnt/old-utab ROOT=/ OPTS=user\n"
             "SRC=/dev/sdh1 TARGET=/mnt/old\\040utab ROOT=/ OPTS=user\n"
             "ID=50 SRC=/dev/sdf1 TARGET=/mnt/by-helper ROOT=/ OPTS=uhelper=udisks2\n");
    // udisks2's record of /media/alice/STICK (8:49) mounted for uid 1000 and
    // /mnt/by-root (8:50) for root, as GLib serialises it; Debian keeps it in
    // /run, and those under /media in /var/lib too.
    const QByteArray udisksRecord =
        QByteArray::fromHex("2f6d656469612f616c6963652f535449434b000000000000626c6f636b2d6465"
                            "7669636500000000310800000000000000740d00000000006d6f756e7465642d"
                            "62792d7569640000e803000000750f0066737461622d6d6f756e740000000000"
                            "0000620c1b374c132f6d6e742f62792d726f6f7400000000626c6f636b2d6465"
                            "7669636500000000320800000000000000740d00000000006d6f756e7465642d"
                            "62792d75696400000000000000750f1b370d68b2");
    tw::test::TreeBuilder var(env().base() + QStringLiteral("/var"));
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    roots.run = run.base();
    roots.etc = etc.base();
    roots.var = var.base();
    roots.dev = dev.base();
    // This folder is not created, so nothing about the machine's real devices can sway the
    // answers.
    roots.sys = env().base() + QStringLiteral("/no-sys");
    tw::HardwareRoots::setCurrent(roots);

    // No line of the table has device 0:99, so the rows using it depend on their mount id. With 45
    // the mount is root's btrfs and vouches, with 40 it is a FUSE mount and does not. With 999, or
    // with no id at all, no mount is found and the answer must be no.
    const dev_t unknown = makedev(0, 99);
    struct Row {
        const char *name;
        dev_t device;
        std::optional<quint64> mountId;
        bool vouches;
    } rows[] = {
        {"a disk mounted by root, twice", makedev(8, 1), std::nullopt, true},
        {"a user's FUSE mount", makedev(0, 50), std::nullopt, false},
        {"a FUSE block device mounted by root", makedev(0, 51), std::nullopt, false},
        {"a FUSE mount of root's", makedev(0, 52), std::nullopt, false},
        {"a mount a user made (user)", makedev(8, 17), std::nullopt, false},
        {"a mount a user made (user=)", makedev(8, 33), std::nullopt, false},
        {"a subvolume's own device, on a mount of root's", unknown, 45, true},
        {"a device of its own, on a user's FUSE mount", unknown, 40, false},
        {"a device on no mount of the table", unknown, 999, false},
        {"a device the table does not name, mount unknown", unknown, std::nullopt, false},
        {"a FUSE mount without a user's options", makedev(0, 53), std::nullopt, false},
        {"a mount libmount records as a user's", makedev(7, 0), std::nullopt, false},
        {"a user's mount in libmount's older record (no id)", makedev(8, 65), std::nullopt, false},
        {"a user's mount in libmount's older record, its path with a space", makedev(8, 113), std::nullopt, false},
        {"a mount libmount records for a helper of root's", makedev(8, 81), std::nullopt, true},
        {"a mount udisks2 made for a user", makedev(8, 49), std::nullopt, false},
        {"a mount udisks2 made for root", makedev(8, 50), std::nullopt, true},
        {"a mount by an fstab line with users", makedev(8, 97), std::nullopt, false},
        {"a mount by an fstab line with owner", makedev(8, 98), std::nullopt, false},
        {"a mount by an fstab line with group", makedev(8, 99), std::nullopt, false},
        {"a mount by an fstab line only root may mount", makedev(8, 100), std::nullopt, true},
        {"a mount by an fstab line with users, its mount point ending in a slash", makedev(8, 101), std::nullopt, false},
        {"a mount by an fstab line with users, its mount point with a doubled slash", makedev(8, 102), std::nullopt,
         false},
        {"a share mounted by an fstab line with users, a link on the way to its mount point", makedev(0, 61),
         std::nullopt, false},
        {"a mount by an fstab line with users by UUID, its mount point's link changed since", makedev(8, 104),
         std::nullopt, false},
    };
    // The same record is tried in both places udisks2 may keep it, one at a time, and all rows are
    // asked again for each.
    for (const QString &udisks : {run.path(QStringLiteral("udisks2/mounted-fs")),
                                  var.path(QStringLiteral("lib/udisks2/mounted-fs-persistent"))}) {
        SCOPED_TRACE(udisks.toStdString());
        // Both folders are cleared first, so that in the second round the record can be found only
        // in /var/lib and not in what the first round left in /run.
        for (const QString &record : {run.path(QStringLiteral("udisks2")), var.path(QStringLiteral("lib/udisks2"))})
            QDir(record).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(udisks).path()));
        QFile file(udisks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(udisksRecord) == udisksRecord.size());
        // Closing writes out what QFile still buffers; the check below opens the file by its path
        // and would otherwise find it short or empty.
        file.close();
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(tw::sm::fileSystemVouchesForOwners(row.device, row.mountId), row.vouches);
        }
    }
}

// An fstab line users may mount by, of which it cannot be told which volume
// it names (its mount point does not resolve, its device is not there), may
// have made any of them: none is root's. Its mount point is resolved without
// asking anything of a mount that may not answer: one through a user's FUSE
// mount that fell silent cannot be resolved, and holds up nothing.
TEST_F(FileSystemOwnersTest, AnFstabLineThatCannotBeToldApartMakesNoVolumeRoots)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    // The base is made canonical, so that a link above it cannot make a mount point look different
    // from its resolved form.
    tw::test::TreeBuilder places(QFileInfo(env().base()).canonicalFilePath() + QStringLiteral("/places"));
    const QByteArray elsewhere = QFile::encodeName(places.dir(QStringLiteral("elsewhere")));
    const QByteArray fuse = QFile::encodeName(places.dir(QStringLiteral("fuse")));
    tw::test::TreeBuilder etc(env().base() + QStringLiteral("/etc"));
    const QString fstab = etc.file(QStringLiteral("fstab"));
    // Every line names a label that no device has, so only the mount point can tell which volume
    // is meant. If it resolves to a folder other than /, the root's volume is cleared; if it
    // cannot be resolved, the line might mean the root too.
    const struct {
        const char *name;
        QByteArray line;
        bool vouches;
    } rows[] = {
        {"its mount point resolves to another", "LABEL=absent " + elsewhere + " vfat users 0 0\n", true},
        {"its mount point does not exist", "LABEL=absent " + elsewhere + "/gone vfat users 0 0\n", false},
        {"its mount point lies inside a silent FUSE mount", "LABEL=absent " + fuse + "/inner/stick vfat users 0 0\n",
         false},
    };

    // Assertions are not used in here; failures are gathered as text and checked after the run.
    // Returning nullopt means that the setup was impossible, which ends in a skip, while an empty
    // list means that every check passed.
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        tw::test::ServingFuseMount mount;
        mount.addFile("inner/stick/file", "x", 0, 0644);
        // The file is looked up while the mount still answers. This shows that the path exists, so
        // that afterwards only the silence can keep it from being resolved.
        if (!mount.mount(fuse) || !QFileInfo::exists(QFile::decodeName(fuse) + QStringLiteral("/inner/stick/file")))
            return std::nullopt;
        mount.fallSilent();
        tw::HardwareRoots roots;
        // Only these four are replaced. The question is about the device of the real /, so the
        // mount table has to be the one this process sees.
        roots.etc = etc.base();
        roots.dev = env().base() + QStringLiteral("/no-dev");
        roots.run = env().base() + QStringLiteral("/no-run");
        roots.var = env().base() + QStringLiteral("/no-var");
        tw::HardwareRoots::setCurrent(roots);
        struct stat root {};
        QStringList failures;
        if (::stat("/", &root) != 0)
            failures.append(QStringLiteral("the root cannot be looked at"));
        for (const auto &row : rows) {
            // Truncating matters because the rows differ in length: the rest of a longer line
            // would stay behind a shorter one.
            QFile file(fstab);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(row.line) != row.line.size())
                failures.append(QStringLiteral("cannot write fstab"));
            file.close();
            // The root's volume is asked about although no line names it: a line that cannot be
            // placed has to count against every volume.
            if (tw::sm::fileSystemVouchesForOwners(root.st_dev, std::nullopt) != row.vouches)
                failures.append(QStringLiteral("%1: the root's volume %2 root's")
                                    .arg(QLatin1String(row.name), row.vouches ? QStringLiteral("is not") : QStringLiteral("is")));
        }
        // A lookup or a request for attributes sent to the silent mount could block for good. Both
        // counters must stay at zero, even for the row whose mount point lies inside it.
        if (mount.heardWhileSilent(FUSE_LOOKUP) + mount.heardWhileSilent(FUSE_GETATTR) > 0)
            failures.append(QStringLiteral("the silent FUSE mount was asked"));
        mount.abort();
        tw::HardwareRoots::reset();
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// A mount udisks2 records without the user it was made for is a user's.
TEST_F(FileSystemOwnersTest, AMountUdisks2RecordsForNoUserIsNotRoots)
{
    tw::test::TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    // The first mount is the control: a record that names no user must count against its own mount
    // and leave the root's alone.
    proc.file(QStringLiteral("self/mountinfo"),
              "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
              "140 27 8:97 / /mnt/by-nobody rw - ext4 /dev/sdg1 rw\n");
    // /mnt/by-nobody (8:97) with its device and fstab-mount, no mounted-by-uid.
    tw::test::TreeBuilder run(env().base() + QStringLiteral("/run"));
    run.file(QStringLiteral("udisks2/mounted-fs"),
             QByteArray::fromHex("2f6d6e742f62792d6e6f626f64790000626c6f636b2d64657669636500000000"
                                 "610800000000000000740d000000000066737461622d6d6f756e740000000000"
                                 "0000620c1b340f47"));
    // The mount table and udisks2's record are the only inputs here. The other roots name folders
    // that do not exist, so no fstab or utab line can bring about the expected refusal.
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    roots.run = run.base();
    roots.sys = env().base() + QStringLiteral("/no-sys");
    roots.etc = env().base() + QStringLiteral("/no-etc");
    roots.var = env().base() + QStringLiteral("/no-var");
    tw::HardwareRoots::setCurrent(roots);

    EXPECT_TRUE(tw::sm::fileSystemVouchesForOwners(makedev(8, 1), std::nullopt));
    EXPECT_FALSE(tw::sm::fileSystemVouchesForOwners(makedev(8, 97), std::nullopt));
}

// A loop device's volume is root's only when the file behind it is root's
// alone, on a mount that vouches for it, and is the very file the loop
// device holds; a partition of a loop device is judged by the loop's file.
// Each row's loop device is a real one holding `held`; the kernel's name
// for its file is the row's `named`.
TEST_F(FileSystemOwnersTest, ALoopDevicesVolumeIsRootsOnlyWhenItsImageIs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give an image away";
    tw::test::TreeBuilder images(env().base() + QStringLiteral("/images"));
    // Owner and mode are varied separately: one image belongs to the user, two are root's but
    // writable by others or by their group, and only root.img is root's alone. Nothing mounts
    // these images, so their content need not be a file system.
    const struct {
        const char *name;
        uid_t owner;
        mode_t mode;
    } files[] = {{"user.img", kUser, 0644}, {"root.img", 0, 0644}, {"shared.img", 0, 0666},
                 {"group.img", 0, 0664}};
    for (const auto &file : files) {
        const QByteArray path = QFile::encodeName(images.file(QString::fromUtf8(file.name), QByteArray(4096, 'i')));
        ASSERT_EQ(::chown(path.constData(), file.owner, 0), 0);
        // The mode is set explicitly, since the umask may have taken the write bits from a newly
        // created file.
        ASSERT_EQ(::chmod(path.constData(), file.mode), 0);
    }
    // A folder of the user's holding a link to root's images: a path the
    // kernel named through it once the user swapped a folder for the link.
    const QByteArray usersAt = QFile::encodeName(images.dir(QStringLiteral("users")));
    ASSERT_EQ(::chown(usersAt.constData(), kUser, kUser), 0);
    // users/way leads back to the images folder, so users/way/root.img reaches the same file as
    // root.img, but by way of a folder whose owner can change where it leads.
    ASSERT_EQ(::symlink(QFile::encodeName(images.base()).constData(), (usersAt + "/way").constData()), 0);
    // The device number of the real images folder goes into the table below, so that the file
    // behind a loop device is found to lie on a mount that vouches.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(images.base()).constData(), &folder), 0);
    const QByteArray imagesAt = QFile::encodeName(images.base());
    const QByteArray nodes = QFile::encodeName(images.dir(QStringLiteral("nodes")));

    // The held file and its name are separate so that they can disagree. In the lazily unmounted
    // row the device holds user.img while its name says root.img: going by the name alone would
    // make the volume root's. An empty held file stands for a device that does not exist.
    struct Row {
        const char *name;
        QByteArray held;
        QByteArray named;
        bool partition;
        bool vouches;
    } rows[] = {
        {"an image its user owns", imagesAt + "/user.img", imagesAt + "/user.img", false, false},
        {"an image of root's alone", imagesAt + "/root.img", imagesAt + "/root.img", false, true},
        {"an image of root's that others may write", imagesAt + "/shared.img", imagesAt + "/shared.img", false, false},
        {"an image of root's that its group may write", imagesAt + "/group.img", imagesAt + "/group.img", false, false},
        {"an image on a user's FUSE mount", imagesAt + "/root.img", "/home/u/remote/disk.img", false, false},
        {"a partition of a loop device on a user's image", imagesAt + "/user.img", imagesAt + "/user.img", true, false},
        {"a partition of a loop device on root's image", imagesAt + "/root.img", imagesAt + "/root.img", true, true},
        {"root's image named through a user's link", imagesAt + "/root.img", usersAt + "/way/root.img", false, false},
        // The volume holding the user's image lazily unmounted: the kernel
        // names it relative to that volume, where the helper finds another.
        {"a user's image named as root's on a volume lazily unmounted", imagesAt + "/user.img", imagesAt + "/root.img",
         false, false},
        {"a loop device that cannot be asked", {}, imagesAt + "/root.img", false, false},
    };
    tw::test::TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    tw::test::TreeBuilder sys(env().base() + QStringLiteral("/sys"));
    // The images' own mount is listed as root's ext4, so rows fail on the image and not on where
    // it lies. The FUSE line covers the image named below /home/u/remote. One line for each row's
    // volume is added in the loop below.
    QByteArray table = "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                       "30 27 " + QByteArray::number(major(folder.st_dev)) + ':' + QByteArray::number(minor(folder.st_dev))
        + " / " + imagesAt + " rw - ext4 /dev/images rw\n"
                             "40 27 0:50 / /home/u/remote rw,nosuid,nodev - fuse.sshfs u@host:/ rw,user_id=1000,group_id=1000\n";
    // Holds the attached devices until the test ends, because the check asks the devices
    // themselves and runs only after all the rows are set up.
    std::vector<std::unique_ptr<tw::test::AttachedLoop>> loops;
    std::vector<dev_t> volumes;
    for (const Row &row : rows) {
        // The row's index, as one volume is added for each row. It keeps device numbers, mount ids
        // and mount points apart: row 0 gets volume 8:1000, mount id 41 and /mnt/0.
        const int number = int(volumes.size());
        // Used as it stands only by the row without a held file, which as row 9 gets 7:4009 and
        // the name loop-missing9. The other rows replace both with those of their real device.
        dev_t loop = makedev(7, 4000 + number); // no such device: nothing to ask
        QByteArray name = "loop-missing" + QByteArray::number(number);
        if (!row.held.isEmpty()) {
            loops.push_back(std::make_unique<tw::test::AttachedLoop>(row.held, nodes));
            if (!loops.back()->attached())
                GTEST_SKIP() << "cannot attach a loop device here";
            loop = loops.back()->device();
            name = loops.back()->name();
        }
        const QString loopFolder = QStringLiteral("devices/virtual/block/") + QString::fromLatin1(name);
        // The kernel's name for the file, which the check has to compare with what the device
        // really holds. It ends in a newline, as sysfs files do.
        sys.file(loopFolder + QStringLiteral("/loop/backing_file"), row.named + '\n');
        // This is the loop device's real number, by which it can be found and asked. The volume's
        // number, made up below, is a different one.
        sys.file(loopFolder + QStringLiteral("/dev"), QByteArray::number(major(loop)) + ':' + QByteArray::number(minor(loop)) + '\n');
        sys.file(loopFolder + QStringLiteral("/uevent"), "MAJOR=7\nDEVNAME=" + name + '\n');
        // These numbers are invented and exist only in the test's table and sysfs; the link made
        // below leads from them to the real loop device.
        const dev_t volume = row.partition ? makedev(259, 1000 + number) : makedev(8, 1000 + number);
        // A partition's folder lies inside that of its disk and has no loop/backing_file of its
        // own, so the check must go up to the parent. For a device named loop3 this is
        // devices/virtual/block/loop3/loop3p1.
        const QString volumeFolder = row.partition ? loopFolder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral("p1") : loopFolder;
        QDir().mkpath(sys.path(volumeFolder));
        QDir().mkpath(sys.path(QStringLiteral("dev/block")));
        // As in sysfs, dev/block holds a link named after the device number. It is relative to its
        // own folder, so two steps up lead to the test's sys root and not to the machine's.
        ASSERT_TRUE(QFile::link(QStringLiteral("../../") + volumeFolder,
                                sys.path(QStringLiteral("dev/block/%1:%2").arg(major(volume)).arg(minor(volume)))));
        // For row 0 on a device named loop3 this gives "41 27 8:1000 / /mnt/0 rw - ext4 /dev/loop3
        // rw". Nothing in the line hints at a user, so the answer has to come from the image.
        table += QByteArray::number(41 + number) + " 27 " + QByteArray::number(major(volume)) + ':'
            + QByteArray::number(minor(volume)) + " / /mnt/" + QByteArray::number(number) + " rw - ext4 /dev/" + name + " rw\n";
        volumes.push_back(volume);
    }
    // Written only now, because every row has added its line to the table.
    proc.file(QStringLiteral("self/mountinfo"), table);
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    roots.sys = sys.base();
    // The folder that was given to each AttachedLoop for its device node, in place of the real
    // /dev.
    roots.dev = QFile::decodeName(nodes);
    roots.run = env().base() + QStringLiteral("/no-run");
    roots.etc = env().base() + QStringLiteral("/no-etc");
    roots.var = env().base() + QStringLiteral("/no-var");
    tw::HardwareRoots::setCurrent(roots);

    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        // volumes[i] belongs to rows[i], because the loop above adds exactly one volume for each
        // row or ends the test.
        EXPECT_EQ(tw::sm::fileSystemVouchesForOwners(volumes[i], std::nullopt), rows[i].vouches);
    }
}

// The same bundle and library, reported as root's alone (mode 0755, the
// Info.plist 0644), on a FUSE mount, on an ext4 image its user owns and on
// one of root's (each mounted through a loop device, nosuid and nodev as a
// user's volume is), and on a memory file system.
TEST_F(FileSystemOwnersTest, RootsFilesOnAVolumeAUserMadeAreNotRoots)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    ::chmod(QFile::encodeName(env().base()).constData(), 0755);
    // The property list is written once and its bytes reused, so that all four volumes hold the
    // same bundle and only the kind of volume can make the answers differ.
    QByteArray plist;
    {
        const QString path = env().base() + QStringLiteral("/Info.plist");
        ASSERT_TRUE(tw::writePropertyListFile(
            path, QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.zavrin.Tidewell")}},
            tw::PropertyListFormat::Xml));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        plist = file.readAll();
    }
    const QByteArray code(4096, '\xc3');
    const QString fuse = env().base() + QStringLiteral("/fuse");
    const QString memory = env().base() + QStringLiteral("/memory");
    const QString usersVolume = env().base() + QStringLiteral("/users-volume");
    const QString rootsVolume = env().base() + QStringLiteral("/roots-volume");
    // The mount points are made before the namespace is entered; the volumes are then mounted over
    // them inside it.
    ASSERT_TRUE(QDir().mkpath(fuse) && QDir().mkpath(memory) && QDir().mkpath(usersVolume) && QDir().mkpath(rootsVolume));
    // The volumes' files, root's as the test makes them; mke2fs keeps that.
    tw::test::TreeBuilder contents(env().base() + QStringLiteral("/contents"));
    contents.file(QStringLiteral("Tidewell.app/Contents/MacOS/Tidewell"), code);
    contents.file(QStringLiteral("Tidewell.app/Contents/Info.plist"), plist);
    contents.file(QStringLiteral("libcode.so"), code);
    // The empty name is the contents folder itself, which becomes the top folder of each image. It
    // needs its mode set like the rest, because the folders above a file count too when it is
    // judged to be root's alone.
    for (const char *relative : {"", "Tidewell.app", "Tidewell.app/Contents", "Tidewell.app/Contents/MacOS",
                                 "Tidewell.app/Contents/MacOS/Tidewell", "libcode.so"})
        ::chmod(QFile::encodeName(contents.path(QString::fromUtf8(relative))).constData(), 0755);
    const QString usersImage = env().base() + QStringLiteral("/users.img");
    const QString rootsImage = env().base() + QStringLiteral("/roots.img");
    // Both images are built from the same folder, so the files inside them are root's in either
    // one.
    ASSERT_TRUE(tw::test::makeExt4Image(contents.base(), usersImage) && tw::test::makeExt4Image(contents.base(), rootsImage));
    // The only difference between the two images: the user can rewrite this one from outside,
    // whatever owners it records within.
    ASSERT_EQ(::chown(QFile::encodeName(usersImage).constData(), kUser, kUser), 0);
    const QString socketPath = env().base() + QStringLiteral("/peers.socket");

    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        // The FUSE server simply claims uid 0 and tidy modes for its files, so by owner and mode
        // alone they look just like root's.
        tw::test::ServingFuseMount mount;
        mount.addFile("Tidewell.app/Contents/MacOS/Tidewell", code, 0, 0755);
        mount.addFile("Tidewell.app/Contents/Info.plist", plist, 0, 0644);
        mount.addFile("libcode.so", code, 0, 0755);
        const QByteArray scratch = QFile::encodeName(env().base());
        // If any of the four mounts fails the whole run counts as impossible and is skipped, since
        // the rows are meant to be compared with each other.
        if (!mount.mount(QFile::encodeName(fuse))
            || ::mount("tidewell-memory", QFile::encodeName(memory).constData(), "tmpfs", 0, "mode=0755") != 0
            || !tw::test::mountThroughLoop(QFile::encodeName(usersImage), QFile::encodeName(usersVolume), scratch)
            || !tw::test::mountThroughLoop(QFile::encodeName(rootsImage), QFile::encodeName(rootsVolume), scratch))
            return std::nullopt;
        // The tree is built after the tmpfs is mounted; files made earlier would be hidden beneath
        // it.
        tw::test::TreeBuilder tree(memory);
        tree.file(QStringLiteral("Tidewell.app/Contents/MacOS/Tidewell"), code);
        tree.file(QStringLiteral("Tidewell.app/Contents/Info.plist"), plist);
        tree.file(QStringLiteral("libcode.so"), code);
        for (const char *relative : {"Tidewell.app", "Tidewell.app/Contents", "Tidewell.app/Contents/MacOS",
                                     "Tidewell.app/Contents/MacOS/Tidewell", "libcode.so"})
            ::chmod(QFile::encodeName(tree.path(QString::fromUtf8(relative))).constData(), 0755);
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("Tidewell.app/Contents/Info.plist"))).constData(), 0644);

        QStringList failures;
        tw::xpc::Listener listener(socketPath);
        // Accepts every peer at once, so that a refusal can come only from the process check set
        // below.
        listener.setPeerAuthorizer(
            [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
        listener.setProcessCheck(&LUNPeerValidator::processRefusal);
        std::vector<int> served;
        tw::test::answerAndRecord(listener, served);
        // Connecting to a Unix socket needs write permission on it, and the peer runs as kUser,
        // hence mode 0666. A failure here is reported as a failure and not as a skip: the mounts
        // have already worked.
        if (!listener.listen() || ::chmod(QFile::encodeName(socketPath).constData(), 0666) != 0)
            return QStringList{QStringLiteral("cannot listen")};

        const struct {
            QString name;
            QString folder;
            bool roots;
        } rows[] = {{QStringLiteral("a FUSE mount"), fuse, false},
                    {QStringLiteral("an image its user owns"), usersVolume, false},
                    {QStringLiteral("an image of root's"), rootsVolume, true},
                    {QStringLiteral("a memory file system"), memory, true}};
        for (const auto &row : rows) {
            const QString executable = row.folder + QStringLiteral("/Tidewell.app/Contents/MacOS/Tidewell");
            QString reason;
            const QString identifier = tw::sm::protectedBundleIdentifier(executable, &reason);
            // An empty identifier means that the filter rejected the executable. The row fails
            // when "empty" and "root's" agree: root's volumes must give an identifier, and the
            // others must give none.
            if (identifier.isEmpty() == row.roots)
                failures.append(row.name + QStringLiteral(": the executable filter said \"%1\" (%2)").arg(identifier, reason));

            // The listener and its record serve all the rows, so the requests of the last one are
            // cleared first.
            served.clear();
            tw::test::UserPeer peer(QFile::encodeName(socketPath), kUser);
            const QByteArray first = tw::test::requestFrame(1, {{QStringLiteral("n"), 1}});
            const QByteArray second = tw::test::requestFrame(2, {{QStringLiteral("n"), 2}});
            // The order is the point of the test. The first reply is awaited before the library is
            // mapped, so that request is served from a process not yet holding it; the second is
            // sent only once the mapping is there. The process must therefore be looked at again
            // for a later request, not just when it connects.
            if (!peer.connected() || !peer.send(first) || peer.replies(1).size() != 1
                || !peer.mapFile(row.folder + QStringLiteral("/libcode.so"), true) || !peer.send(second)) {
                // Without this the row could pass for the wrong reason: a peer that never sent its
                // second request also leaves only the first one served.
                failures.append(row.name + QStringLiteral(": the peer did not get as far as its second request"));
                continue;
            }
            const auto replies = peer.replies(2);
            // The refusal is looked for in an envelope with identifier 0, not in the reply to
            // request 2, and by its text, so that a connection closed for another reason does not
            // count.
            const bool refused = std::any_of(replies.begin(), replies.end(), [](const tw::xpc::Envelope &envelope) {
                return envelope.identifier == 0 && envelope.error.contains(QStringLiteral("not root's alone"));
            });
            // On root's volumes both requests must be served, giving {1, 2}. On the others exactly
            // {1} is right, and the refusal must have arrived as well: a second request that was
            // merely lost would also leave {1}.
            if (row.roots ? served != std::vector<int>{1, 2} : (served != std::vector<int>{1} || !refused))
                failures.append(row.name + QStringLiteral(": %1 of 2 requests served with the library mapped")
                                                .arg(served.size()));
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system or a loop device in a mount namespace here";
    // The failures come back as one text, so comparing it with an empty one prints each row that
    // went wrong.
    EXPECT_EQ(run.failures.toStdString(), "");
}
