// File facts: folder sums over trees with hard links, link loops, sparse and
// unreadable parts; the local-disk folder test against a fixture mount
// table; per-volume trash folders; the shared queue.

#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/Extensions/OPXTrashPaths.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFileInfo>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tw::test::TempEnvironmentTest;
using tw::test::TreeBuilder;

namespace {

// Each test gets a subfolder of its own, so a sum over tree->base() covers only what that test
// created.
class FileFactsTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the tree's path is built from env().
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base() + QStringLiteral("/tree"));
    }
    std::unique_ptr<TreeBuilder> tree;
};

// Each entry has a size that shows up in the total, so a wrong sum hints at the rule that failed.
// The second check passes the same folder as a file URL and must agree with the path form.
TEST_F(FileFactsTest, FolderSizeCountsLogicalSizesOncePerInodeWithoutFollowingLinks)
{
    tree->fileOfSize(QStringLiteral("a.txt"), 10);
    tree->fileOfSize(QStringLiteral(".hidden"), 20);
    tree->fileOfSize(QStringLiteral("sub/deeper/b.bin"), 300);
    tree->hardlink(QStringLiteral("sub/hard-a.txt"), QStringLiteral("a.txt"));   // same inode: once
    // The size of a symbolic link is the length of its target text: ".." gives 2 and "/" gives 1.
    tree->symlink(QStringLiteral("sub/loop"), QStringLiteral(".."));             // a link counts its own size (2)
    tree->symlink(QStringLiteral("outside"), QStringLiteral("/"));               // never followed (1)
    // 1 << 20 is 1,048,576 bytes of length with hardly any blocks behind it, so a sum of allocated
    // blocks would come out far too small.
    tree->sparseFile(QStringLiteral("sparse.img"), 1 << 20);                     // apparent size
    tree->fileOfSize(QStringLiteral("Tool.app/Contents/MacOS/Tool"), 5);          // packages are summed inside
    tree->dir(QStringLiteral("empty"));

    // The total is 1,048,914: 1,048,576 for the sparse file and 338 for everything else. The
    // second name of a.txt and the empty folder add nothing.
    EXPECT_EQ(lun_folderSize(tree->base()), 10u + 20 + 300 + 2 + 1 + (1u << 20) + 5);
    EXPECT_EQ(lun_folderSize(QUrl::fromLocalFile(tree->base())), 10u + 20 + 300 + 2 + 1 + (1u << 20) + 5);
    // A path that names a file answers with that file's size.
    EXPECT_EQ(lun_folderSize(tree->path(QStringLiteral("a.txt"))), 10u);
    EXPECT_EQ(lun_folderSize(tree->path(QStringLiteral("empty"))), 0u);
    EXPECT_EQ(lun_folderSize(tree->path(QStringLiteral("Tool.app"))), 5u);
    // A missing path gives the same 0 as an empty folder, so the result alone does not tell the
    // two apart.
    EXPECT_EQ(lun_folderSize(tree->path(QStringLiteral("missing"))), 0u);
    // A link to a folder is the link, not the folder.
    EXPECT_EQ(lun_folderSize(tree->path(QStringLiteral("sub/loop"))), 2u);
}

// The loops create 60 folders of 400 names, 24,000 entries in all, and keep the expected sum
// alongside.
TEST_F(FileFactsTest, LargeTreesSumTheSameWhenWalkedInParallel)
{
    // Enough entries for the walk to bring in helper threads; hard links
    // across folders must still count once.
    quint64 expected = 0;
    for (int folder = 0; folder < 60; ++folder) {
        for (int file = 0; file < 400; ++file) {
            // folder % 6 spreads the folders over six parents with ten in each, so the tree has
            // depth as well as width: folder 7 becomes f1/g7.
            const QString name = QStringLiteral("f%1/g%2/%3").arg(folder % 6).arg(folder).arg(file);
            // The last name in each folder but the first is a link. f0/g0/0 is created in the very
            // first pass, so the target exists before any link needs it.
            if (file == 399 && folder > 0) {
                tree->hardlink(name, QStringLiteral("f0/g0/0"));
                continue;
            }
            // Sizes run from 0 to 12 and vary between neighbours: folder 1, file 5 gives 405 % 13
            // = 2.
            const int size = (folder * 400 + file) % 13;
            tree->fileOfSize(name, size);
            expected += quint64(size);
        }
    }
    EXPECT_EQ(lun_folderSize(tree->base()), expected);
}

// Runs the check as an unprivileged user when the tests run as root (root
// reads mode-000 folders), in a child process.
template <typename Check>
void runUnprivileged(const QString &base, Check check)
{
    // An ordinary user is already bound by the mode bits, so the check can run in this process.
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // The test's own temporary folder is private; open it to the
    // unprivileged user (its ancestors are left as they are).
    ::chmod(QFile::encodeName(base).constData(), 0755);
    // Giving up root cannot be undone, so only a child does it and the tests that follow keep
    // their rights. The child reports through its exit code: 0 or 1 for the check, 2 for an
    // unreachable folder, 3 when the user could not be changed. It leaves with _exit so that the
    // exit handlers and buffered output inherited from the test runner are not run twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: after setuid the process no longer has the right to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // Asked after the switch, so the answer is the unprivileged user's. A closed folder
        // further up the path ends here and not as a failed check.
        if (::access(QFile::encodeName(base).constData(), R_OK | X_OK) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    // Waiting also keeps the caller from restoring folder modes while the child is still
    // measuring.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code to read, so that counts as a failure.
    ASSERT_TRUE(WIFEXITED(status));
    // The skip returns from this helper only; the caller still goes on to its own clean-up.
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the temporary folder is not reachable by an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The 1000 bytes behind the closed folder are left out while the readable 7 are still reported.
// The mode is put back at the end so that the folder can be listed and emptied again.
TEST_F(FileFactsTest, FolderSizeSkipsUnreadableFolders)
{
    tree->fileOfSize(QStringLiteral("ok.txt"), 7);
    tree->fileOfSize(QStringLiteral("locked/inside.txt"), 1000);
    ::chmod(QFile::encodeName(tree->path(QStringLiteral("locked"))).constData(), 0);
    const QString base = tree->base();
    runUnprivileged(env().base(), [base] { return lun_folderSize(base) == 7; });
    ::chmod(QFile::encodeName(tree->path(QStringLiteral("locked"))).constData(), 0755);
}

TEST_F(FileFactsTest, FileSizeAndKinds)
{
    tree->fileOfSize(QStringLiteral("f.txt"), 42);
    tree->dir(QStringLiteral("folder"));
    tree->symlink(QStringLiteral("link"), QStringLiteral("folder"));

    EXPECT_EQ(lun_fileSize(tree->path(QStringLiteral("f.txt"))), 42u);
    // Folders and missing files both answer 0 here; lun_folderSize is the call that sums a folder.
    EXPECT_EQ(lun_fileSize(tree->path(QStringLiteral("folder"))), 0u);
    EXPECT_EQ(lun_fileSize(tree->path(QStringLiteral("missing"))), 0u);
    EXPECT_TRUE(lun_isDirectory(tree->path(QStringLiteral("folder"))));
    // A link to a folder counts as an alias and not as a directory, so the two tests never both
    // hold for it.
    EXPECT_FALSE(lun_isDirectory(tree->path(QStringLiteral("link"))));
    EXPECT_FALSE(lun_isDirectory(tree->path(QStringLiteral("f.txt"))));
    EXPECT_TRUE(lun_isAliasFile(tree->path(QStringLiteral("link"))));
    EXPECT_FALSE(lun_isAliasFile(tree->path(QStringLiteral("folder"))));
    EXPECT_FALSE(lun_isAliasFile(QUrl(QStringLiteral("https://example.org/x"))));

    // The test creates none of these paths, so the expected answers follow the names: disk images
    // count as well as .app, a trailing slash is ignored and so is the case of the extension.
    const std::pair<const char *, bool> names[] = {
        {"/Volumes/Setup.dmg", true}, {"/Applications/Mail.app", true}, {"/Applications/Mail.app/", true},
        {"notes.txt", false},         {"noextension", false},           {"disk.ISO", true}};
    for (const auto &[name, expected] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lun_isApplication(QString::fromLatin1(name)), expected);
    }
}

TEST_F(FileFactsTest, FolderOnLocalDiskFollowsTheMountTable)
{
    const auto point = [&](const char *name) {
        // The mount table lists real paths, so links within the temporary folder's own path are
        // resolved before the names go into the table.
        return QFileInfo(tree->dir(QLatin1String(name))).canonicalFilePath();
    };
    const QString ext4 = point("ext4"), vfat = point("vfat"), nfs = point("nfs");
    tree->fileOfSize(QStringLiteral("ext4/file"), 1);
    // The three folders become mount points below an overlay root, which covers every path outside
    // them. In each line the mount point is the fifth field, and the file system type follows the
    // dash.
    tree->file(QStringLiteral("proc/self/mountinfo"),
               QStringLiteral("1 0 0:10 / / rw - overlay overlay rw\n"
                              "2 1 8:1 / %1 rw - ext4 /dev/sda1 rw\n"
                              "3 1 8:17 / %2 rw - vfat /dev/sdb1 rw\n"
                              "4 1 0:50 / %3 rw - nfs4 server:/export rw\n")
                   .arg(ext4, vfat, nfs)
                   .toUtf8());
    tw::HardwareRoots roots;
    roots.proc = tree->path(QStringLiteral("proc"));
    // The roots are set through a static call and outlive the fixture's members, hence the reset
    // at the end of the test.
    tw::HardwareRoots::setCurrent(roots);

    EXPECT_TRUE(lun_isFolderAndLocatedOnMacHDD(ext4));
    EXPECT_TRUE(lun_isFolderAndLocatedOnMacHDD(QUrl::fromLocalFile(ext4)));
    // The file is on the local ext4 mount but is not a folder, and both conditions must hold.
    EXPECT_FALSE(lun_isFolderAndLocatedOnMacHDD(ext4 + QStringLiteral("/file")));
    EXPECT_TRUE(lun_isFolderAndLocatedOnMacHDD(vfat)) << "any local file system";
    EXPECT_FALSE(lun_isFolderAndLocatedOnMacHDD(nfs));
    EXPECT_TRUE(lun_isFolderAndLocatedOnMacHDD(env().home())); // on the overlay root: local too
    tw::HardwareRoots::reset();
}

// Of the six volumes only Archive and Backup qualify. Other holds just another user's folder,
// .hidden is passed over, and the last two reach a real folder only through a link.
TEST_F(FileFactsTest, TrashFoldersOfTheCurrentUserOnEachVolume)
{
    TreeBuilder root(env().root());
    const QString uid = QString::number(::getuid());
    root.dir(QStringLiteral("Volumes/Backup/.Trashes/") + uid);
    root.dir(QStringLiteral("Volumes/Other/.Trashes/99999"));
    root.dir(QStringLiteral("Volumes/Archive/.Trashes/") + uid);
    root.dir(QStringLiteral("Volumes/.hidden/.Trashes/") + uid);
    // Links planted on a shared volume lead elsewhere: never a trash folder.
    root.dir(QStringLiteral("Elsewhere/") + uid);
    // The two links sit at different levels, one at the user's folder and one at .Trashes itself,
    // so both steps of the path have to be checked.
    root.symlink(QStringLiteral("Volumes/Planted/.Trashes/") + uid, env().rootPath(QStringLiteral("Elsewhere/")) + uid);
    root.symlink(QStringLiteral("Volumes/Shared/.Trashes"), env().rootPath(QStringLiteral("Elsewhere")));

    const auto trashes = systemTrashPathes();
    ASSERT_TRUE(trashes.has_value());
    // The entries are read by index below, so a wrong count must stop the test here.
    ASSERT_EQ(trashes->size(), 2);
    // Archive comes first although Backup was created first: the result is in name order. Each
    // path ends in a slash.
    EXPECT_EQ(trashes->at(0).toLocalFile(), env().rootPath(QStringLiteral("Volumes/Archive/.Trashes/%1/").arg(uid)));
    EXPECT_EQ(trashes->at(1).toLocalFile(), env().rootPath(QStringLiteral("Volumes/Backup/.Trashes/%1/").arg(uid)));
}

TEST(SecondaryQueueTest, OneSharedQueueRunsOperations)
{
    EXPECT_EQ(&secondaryQueue(), &secondaryQueue());
    // The blocks may run on several threads at once, so the counter is atomic.
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i)
        secondaryQueue().addOperationWithBlock([&ran] { ++ran; });
    // The blocks hold a reference to ran, so they must all be done before it is read and before it
    // goes out of scope.
    secondaryQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 8);
}

} // namespace
