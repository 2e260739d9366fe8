// What the shredder marks "Unsafe" with the shipped rules: every Linux system
// folder, the home folders and the user's own home, and mount points (from a
// fixture mount table), while ordinary files beside them stay fine.

#include "TestPaths.h"
#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>

using tw::test::TreeBuilder;

namespace {

class ShredderUnsafePlacesTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(ShredderUnsafePlacesTest, SystemFoldersHomesAndMountPointsAreUnsafe)
{
    TreeBuilder tree(env().base());
    const QString stick = tree.dir(QStringLiteral("media/stick"));
    const QString stickFile = tree.file(QStringLiteral("media/stick/photo.jpg"));
    const QString plain = tree.file(QStringLiteral("work/notes.txt"));
    tree.file(QStringLiteral("proc/self/mountinfo"),
              QStringLiteral("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                             "40 22 8:17 / %1 rw,relatime - vfat /dev/sdb1 rw\n")
                  .arg(stick)
                  .toUtf8());
    tw::HardwareRoots roots;
    roots.proc = env().base() + QStringLiteral("/proc");
    tw::HardwareRoots::setCurrent(roots);

    const OPXShredderEngine engine{LUNShredderEnginePreferences(
        QStringLiteral(TIDEWELL_SOURCE_DIR) + QStringLiteral("/Resources/Bundle/LUNShredderEnginePreferences.plist"))};
    const QString home = env().home();
    struct Row { QString path; bool isProtected; };
    const Row rows[] = {
        // The Linux system folders, and the contents of those that are the system's.
        {QStringLiteral("/"), true},
        {QStringLiteral("/home"), true},
        {QStringLiteral("/home/"), true},
        {QStringLiteral("/root"), true},
        {QStringLiteral("/opt"), true},
        {QStringLiteral("/srv"), true},
        {QStringLiteral("/media"), true},
        {QStringLiteral("/mnt"), true},
        {QStringLiteral("/run"), true},
        {QStringLiteral("/run/lock"), true},
        {QStringLiteral("/boot"), true},
        {QStringLiteral("/boot/vmlinuz"), true},
        {QStringLiteral("/var"), true},
        {QStringLiteral("/var/lib/dpkg/status"), true},
        {QStringLiteral("/etc"), true},
        {QStringLiteral("/usr/bin"), true},
        {QStringLiteral("/lib64"), true},
        {QStringLiteral("/snap"), true},
        // Folders that merely start like one are not.
        {QStringLiteral("/homework/essay.txt"), false},
        {QStringLiteral("/media-archive/x"), false},
        // The user's home itself, however it is spelled; its contents are the user's.
        {home, true},
        {home + QStringLiteral("/"), true},
        {home + QStringLiteral("/Documents/.."), true},
        {home + QStringLiteral("/Documents/report.pdf"), false},
        // A mount point, but not what lies on it.
        {stick, true},
        {stick + QStringLiteral("/"), true},
        {stickFile, false},
        {plain, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(engine.isItemAtPathProtected(row.path), row.isProtected);
        EXPECT_EQ(engine.protectionReason(row.path).isEmpty(), !row.isProtected);
    }

    // What the review sheet says beside "Unsafe".
    const std::pair<QString, QString> reasons[] = {
        {QStringLiteral("/etc"), QStringLiteral("a folder or file the system needs")},
        {home + QStringLiteral("/"), QStringLiteral("your home folder")},
        {stick, QStringLiteral("a mounted volume")},
        {home + QStringLiteral("/.ssh/id_ed25519"), QStringLiteral("on Shredder's list of protected items")},
    };
    for (const auto &[path, reason] : reasons)
        EXPECT_EQ(engine.protectionReason(path), reason) << qPrintable(path);
}

// Every home folder of the user database is unsafe, not only the user's own.
TEST_F(ShredderUnsafePlacesTest, HomeFoldersOfTheUserDatabase)
{
    const OPXShredderEngine engine{LUNShredderEnginePreferences(QString())};
    // root's home is in every user database; no rule of the resource is loaded here.
    EXPECT_TRUE(LUNShredderEnginePreferences::isProtectedBySystem(QStringLiteral("/root")));
    EXPECT_TRUE(engine.isItemAtPathProtected(QStringLiteral("/root")));
    EXPECT_TRUE(engine.isItemAtPathProtected(env().home()));
    EXPECT_FALSE(engine.isItemAtPathProtected(env().home() + QStringLiteral("/file")));
}

} // namespace
