// The mount table as the kernel writes it: a mount point's name is bytes,
// whatever they are, with the table's octal escapes undone; and the system
// protection's copy of the table is read again whenever a mount comes or goes.
#include "Platform/Foundation/SystemProtection.h"
#include "Platform/Hardware/Volumes.h"

#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sys/mount.h>
#include <sys/stat.h>

// The rows cover escaped space, tab, backslash and newline, raw bytes that are not valid UTF-8,
// and a source with an escape of its own. An expected row sits at the same index as its line in
// the table.
TEST(MountTableTest, NamesAreReadAsBytes)
{
    // A doubled backslash reaches the parser as a single one, so it sees backslash 040 and has to
    // turn it into a space, while \xff and \xfe are already single raw bytes. The third line mixes
    // both: raw ff and fe stay as they are, and backslash 377 becomes another ff.
    const QByteArray table = "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "36 25 8:17 / /media/My\\040Disk\\011\\134x rw,relatime - vfat /dev/sdb1 rw\n"
                             "37 25 8:1 /srv /srv/\xff\xfe-\\377 rw,relatime - ext4 /dev/sda1 rw\n"
                             "38 37 0:50 / /a\\012b rw,relatime - tmpfs tmp\\040fs rw\n";
    struct Row {
        int mountId, parentId;
        QByteArray mountPoint;
        quint32 major, minor;
        const char *source;
    } rows[] = {
        {25, 1, "/", 8, 1, "/dev/sda1"},
        {36, 25, "/media/My Disk\t\\x", 8, 17, "/dev/sdb1"},
        {37, 25, "/srv/\xff\xfe-\xff", 8, 1, "/dev/sda1"},
        {38, 37, "/a\nb", 0, 50, "tmp fs"},
    };
    const QList<tw::MountEntry> mounts = tw::parseMountInfo(table);
    // A wrong count must stop the test here, because the loop indexes rows by the position in
    // mounts.
    ASSERT_EQ(mounts.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const Row &row = rows[i];
        const tw::MountEntry &mount = mounts.at(i);
        SCOPED_TRACE(row.mountPoint.toStdString());
        EXPECT_EQ(mount.mountId, row.mountId);
        EXPECT_EQ(mount.parentId, row.parentId);
        EXPECT_EQ(mount.nativeMountPoint, row.mountPoint);
        // Bytes such as ff may not survive decoding, so the readable name is compared with Qt's
        // decoding of the same bytes; the exact name is checked through nativeMountPoint.
        EXPECT_EQ(mount.mountPoint, QFile::decodeName(row.mountPoint));
        EXPECT_EQ(mount.major, row.major);
        EXPECT_EQ(mount.minor, row.minor);
        EXPECT_EQ(mount.source, QString::fromUtf8(row.source));
    }
}

class MountTableChangeTest : public tw::test::TempEnvironmentTest {};

TEST_F(MountTableChangeTest, AMountIsSeenByTheNextReadAndSoIsItsEnd)
{
    tw::test::TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QByteArray source = QFile::encodeName(tree.dir(QStringLiteral("source")));
    const QByteArray folder = QFile::encodeName(tree.base());
    const QByteArray volume = QFile::encodeName(tree.dir(QStringLiteral("volume")));
    // A table read before the child takes a namespace of its own.
    tw::SystemProtection::currentMountPoints();
    // Failures are gathered as text and handed back, to be compared with an empty string at the
    // end. Returning nullopt means the bind mount was not possible, which is a reason to skip and
    // not a failure.
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        QStringList failures;
        auto check = [&](const char *when, bool mounted) {
            struct stat above {}, entry {};
            // Both folders are read again at each check, since a mount changes what the volume
            // path leads to. Source and volume lie in one tree, so a bind mount normally leaves
            // the device number the same as the parent's, and the fresh table has to tell them
            // apart.
            if (::stat(folder.constData(), &above) != 0 || ::lstat(volume.constData(), &entry) != 0)
                failures.append(QStringLiteral("cannot read the folders"));
            else if (tw::SystemProtection::isMountPoint(above, entry, tw::SystemProtection::currentMountPoints())
                     != mounted)
                failures.append(QString::fromUtf8(when));
        };
        check("a mount point before anything was mounted", false);
        if (::mount(source.constData(), volume.constData(), nullptr, MS_BIND, nullptr) != 0)
            return std::nullopt;
        check("not a mount point once bound", true);
        // Unlike a refused mount, a refused unmount counts as a failure, because the mount before
        // it worked.
        if (::umount(volume.constData()) != 0)
            return failures << QStringLiteral("cannot unmount");
        check("still a mount point once unmounted", false);
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot bind-mount here (not root, or no mount namespaces)";
    EXPECT_EQ(run.failures.toStdString(), "");
}
