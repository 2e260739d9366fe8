// What the application pickers accept, on a fixture mount table, and the
// reason they give when they refuse.
#include "Classes/Plugins/LoginItems/QVApplicationPicker.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/DiskFigures.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tw::test;

namespace {

// The hardware roots are shared by the whole process, so they are reset after each test, or later
// tests would read this fixture's mount table.
class ApplicationPickerTest : public TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
};

} // namespace

TEST_F(ApplicationPickerTest, AcceptsBundlesDesktopEntriesAndProgramsOnLocalFileSystems)
{
    // The folders stand in for mount points. Each is created first, because canonicalFilePath()
    // returns an empty string for a missing path, and it is resolved so that the mount table names
    // the real location even when the temporary base is reached through a link.
    TreeBuilder tree(env().base() + QStringLiteral("/machine"));
    const auto mountPoint = [&](const char *name) {
        return QFileInfo(tree.dir(QLatin1String(name))).canonicalFilePath();
    };
    const QString ext4 = mountPoint("ext4"), vfat = mountPoint("vfat"), zfs = mountPoint("zfs"),
                  nfs = mountPoint("nfs");
    // In mountinfo the fifth field is the mount point and the word after the lone dash is the file
    // system type. A path below the zfs folder thus belongs to the fourth line and has type zfs.
    tree.file(QStringLiteral("proc/self/mountinfo"),
              QStringLiteral("1 0 0:10 / / rw - overlay overlay rw\n"
                             "2 1 8:1 / %1 rw - ext4 /dev/sda1 rw\n"
                             "3 1 8:17 / %2 rw - vfat /dev/sdb1 rw\n"
                             "4 1 0:60 / %3 rw - zfs tank/home rw\n"
                             "5 1 0:50 / %4 rw - nfs4 server:/export rw\n")
                  .arg(ext4, vfat, zfs, nfs)
                  .toUtf8());
    // Only the proc root is replaced. It has to be current before validate() is called, or the
    // machine's own mounts would decide the results.
    tw::HardwareRoots roots;
    roots.proc = tree.path(QStringLiteral("proc"));
    tw::HardwareRoots::setCurrent(roots);

    TreeBuilder local(ext4);
    const QString program = local.file(QStringLiteral("bin/editor"), "#!/bin/sh\n");
    // The owner's execute bit is added to this script. The plain notes.txt below gets no such bit
    // and is refused.
    QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    const QByteArray application = "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n";

    using namespace QVApplicationPicker;
    // Building the table also creates the files, in the order written, so Editor.app exists before
    // Alias.app links to it. Gone.app is only a path and is never created; it is refused as not
    // being on a local disk rather than as not being an application.
    const struct {
        const char *name;
        QString path;
        qint64 refusal; // 0: accepted
    } rows[] = {
        {"bundle", local.dir(QStringLiteral("Editor.app")), 0},
        {"desktop entry", local.file(QStringLiteral("org.example.Editor.desktop"), application), 0},
        {"program", program, 0},
        {"bundle on vfat", TreeBuilder(vfat).dir(QStringLiteral("Tool.app")), 0},
        {"desktop entry on zfs", TreeBuilder(zfs).file(QStringLiteral("tool.desktop"), application), 0},
        {"link entry", local.file(QStringLiteral("site.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.org\n"),
         kNotApplicationError},
        {"plain file", local.file(QStringLiteral("notes.txt"), "x"), kNotApplicationError},
        {"plain folder", local.dir(QStringLiteral("Documents")), kNotApplicationError},
        {"link to a bundle", local.symlink(QStringLiteral("Alias.app"), local.path(QStringLiteral("Editor.app"))),
         kLinkError},
        {"bundle on a network share", TreeBuilder(nfs).dir(QStringLiteral("Remote.app")), kNotLocalDiskError},
        {"missing", local.path(QStringLiteral("Gone.app")), kNotLocalDiskError},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // An empty result means accepted. The table uses 0 for that, so it works only while the
        // error codes differ from 0.
        const tw::OptionalError error = validate(row.path);
        if (row.refusal == 0) {
            EXPECT_FALSE(error) << qPrintable(error ? error->localizedDescription : QString());
            continue;
        }
        // Has to be an ASSERT, since the lines after it dereference the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, kErrorDomain);
        EXPECT_EQ(error->code, row.refusal);
        EXPECT_FALSE(error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString().isEmpty());
    }
    // The reason is named, not the disk's.
    EXPECT_EQ(validate(local.path(QStringLiteral("notes.txt")))->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString(),
              QStringLiteral("“notes.txt” is not an application."));

    // Folder pickers take any local file system, never a network one.
    for (const char *type : {"ext4", "vfat", "exfat", "ntfs3", "fuseblk", "zfs", "btrfs"})
        EXPECT_TRUE(tw::isLocalFileSystem(QLatin1String(type))) << type;
    // A generic "fuse" prefix would not do as a test: fuseblk is local but fuse.sshfs is not. An
    // empty type counts as not local.
    for (const char *type : {"nfs4", "cifs", "fuse.sshfs", "proc", "sysfs", ""})
        EXPECT_FALSE(tw::isLocalFileSystem(QLatin1String(type))) << type;
}
