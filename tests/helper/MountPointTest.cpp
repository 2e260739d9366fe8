// Mount points: removal, secure removal, move and copy refuse them and never
// walk into them, so a mounted volume keeps its files; a removal that took
// part of what it was asked says what is gone.
#include "LUNFileOperations.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemoveOperation.h"
#include "Platform/Foundation/SystemProtection.h"
#include "Platform/Hardware/HardwareRoots.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::readAll;

namespace {

QString describe(const tw::OptionalError &error)
{
    return error ? error->localizedDescription : QStringLiteral("(no error)");
}

// Every way the helper could take a mount point away; each must refuse it
// with an error that says why.
QStringList refusalsOf(const QString &mountPoint, const QString &elsewhere)
{
    QStringList failures;
    auto expectRefused = [&](const char *what, const tw::OptionalError &error) {
        if (!error || !error->localizedDescription.contains(QStringLiteral("mount point")))
            failures.append(QString::fromUtf8(what) + QStringLiteral(": ") + describe(error));
    };
    expectRefused("remove", LUNFileOperations::removeItem(mountPoint));
    expectRefused("move", LUNFileOperations::moveItem(mountPoint, elsewhere + QStringLiteral("/moved")));
    expectRefused("copy", LUNFileOperations::copyItem(mountPoint, elsewhere + QStringLiteral("/copied")));
    LUNSRMWrapper wrapper;
    wrapper.removeItems({mountPoint}, 0, {}, {});
    expectRefused("secure remove", wrapper.error());
    return failures;
}

} // namespace

TEST(MountPoints, AnotherDeviceOrAnEntryOfTheMountTableIsAMountPoint)
{
    auto status = [](dev_t device, ino_t inode) {
        struct stat info {};
        info.st_dev = device;
        info.st_ino = inode;
        info.st_mode = S_IFDIR | 0755;
        return info;
    };
    tw::SystemProtection::MountPoints mounts;
    mounts.identities = {{7, 2}, {1, 77}};
    struct Row {
        const char *name;
        struct stat folder, entry;
        bool mountPoint;
    } rows[] = {
        {"same device, not mounted", status(1, 10), status(1, 11), false},
        {"another device", status(1, 10), status(2, 11), true},
        {"bind mount on the same device", status(1, 10), status(1, 77), true},
        {"root of a mounted volume", status(1, 10), status(7, 2), true},
        {"inside a mounted volume", status(7, 2), status(7, 3), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tw::SystemProtection::isMountPoint(row.folder, row.entry, mounts), row.mountPoint);
    }
}

// The mount table says a folder of the working tree is mounted (as a bind
// mount would be): every operation refuses it and its files stay, and a
// removal of the folder holding it takes the rest and says exactly that.
class MountTableFixtureTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(MountTableFixtureTest, AFolderTheMountTableNamesIsRefusedAndKeepsItsFiles)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QString volume = tree.dir(QStringLiteral("outer/volume"));
    const QString kept = tree.file(QStringLiteral("outer/volume/data"), "on the volume");
    tree.file(QStringLiteral("outer/other"), "not mounted");
    const QString elsewhere = tree.dir(QStringLiteral("elsewhere"));

    TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    proc.file(QStringLiteral("self/mountinfo"),
              "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "36 25 8:1 /srv/data " + QFile::encodeName(volume) + " rw,relatime shared:2 - ext4 /dev/sda1 rw\n");
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    tw::HardwareRoots::setCurrent(roots);

    EXPECT_EQ(refusalsOf(volume, elsewhere), QStringList());
    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));

    const auto error = LUNFileOperations::removeItem(tree.path(QStringLiteral("outer")));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("mount point"))) << qPrintable(describe(error));
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("Only part was removed: 1 item(s) are gone (“")
                                                     + tree.path(QStringLiteral("outer/other")) + QStringLiteral("”)")))
        << qPrintable(describe(error));
    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("outer/other"))));

    // The secure remover leaves it alone too, and its reply says what it
    // took before it stopped (the walk's order decides whether "more" went).
    const QString more = tree.file(QStringLiteral("outer/more"), "more");
    struct Delegate : LUNSecureRemoveOperationDelegate {
        tw::OptionalError error;
        void removeOperationDidFinish(LUNSecureRemoveOperation *, const tw::OptionalError &e) override { error = e; }
    } delegate;
    LUNSecureRemoveOperation(tree.path(QStringLiteral("outer")), 0, {}, &delegate).main();
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));
    const bool saysMoreIsGone = delegate.error->localizedDescription.contains(
        QStringLiteral("Only part was removed: 1 item(s) are gone (“") + more + QStringLiteral("”)"));
    EXPECT_EQ(saysMoreIsGone, !QFileInfo::exists(more)) << qPrintable(describe(delegate.error));
}

// A real memory file system mounted on a folder of the working tree, in a
// child's own mount namespace.
TEST_F(MountTableFixtureTest, AMountedMemoryFileSystemIsRefusedAndKeepsItsFiles)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QByteArray mountPoint = QFile::encodeName(tree.dir(QStringLiteral("holder/volume")));
    const QString elsewhere = tree.dir(QStringLiteral("elsewhere"));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tidewell-test", mountPoint.constData(), "tmpfs", 0, "mode=0755") != 0)
            ::_exit(77);
        const QString volume = QFile::decodeName(mountPoint);
        TreeBuilder(volume).file(QStringLiteral("inside/data"), "on the volume");
        QStringList failures = refusalsOf(volume, elsewhere);
        // Removing the folder that holds it leaves the volume whole.
        const auto error = LUNFileOperations::removeItem(tree.path(QStringLiteral("holder")));
        if (!error || !error->localizedDescription.contains(QStringLiteral("mount point")))
            failures.append(QStringLiteral("remove holder: ") + describe(error));
        if (readAll(volume + QStringLiteral("/inside/data")) != QByteArray("on the volume"))
            failures.append(QStringLiteral("the volume lost its files"));
        const QByteArray text = failures.join(QLatin1Char('\n')).toUtf8();
        ::write(report[1], text.constData(), size_t(text.size()));
        ::_exit(failures.isEmpty() ? 0 : 1);
    }
    ::close(report[1]);
    QByteArray failures;
    char chunk[4096];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof(chunk))) > 0;)
        failures.append(chunk, got);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot mount a memory file system here (not root, or no mount namespaces); "
                        "the mount-table fixture test covers the refusal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << failures.constData();
}
