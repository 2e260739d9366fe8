// The helper's file operations, called directly.
#include "LUNFileOperations.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/statfs.h>
#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::readAll;

// Puts a fresh folder tree below the test environment's base, runs one file operation on it by
// absolute path, and then looks at the disk to see what really happened. The operations return an
// optional error, so an expected false means success and an expected true means a refusal. Tests
// that need root or a mount namespace skip where there is none, so a pass without root covers
// less.
class FileOperationsTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the tree is placed below env().base().
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base() + QStringLiteral("/t"));
    }
    QString p(const char *relative) const { return tree->path(QString::fromUtf8(relative)); }
    std::unique_ptr<TreeBuilder> tree;
};

TEST_F(FileOperationsTest, MoveReplacesWhateverTheDestinationHolds)
{
    struct Row {
        const char *name;
        // Prepares what stands at the destination before the move; the last row leaves it empty on
        // purpose.
        std::function<void(TreeBuilder &)> destination;
    } rows[] = {
        {"file", [](TreeBuilder &t) { t.file(QStringLiteral("dst"), "old"); }},
        {"non-empty folder", [](TreeBuilder &t) { t.file(QStringLiteral("dst/inner/x"), "old"); }},
        {"symlink", [](TreeBuilder &t) { t.file(QStringLiteral("elsewhere"), "kept"); t.symlink(QStringLiteral("dst"), t.path(QStringLiteral("elsewhere"))); }},
        {"nothing, with missing parents", [](TreeBuilder &) {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty tree. Otherwise "elsewhere" or a "dst" from an earlier row
        // would still be there and change what the next one tests.
        QDir(tree->base()).removeRecursively();
        tree->file(QStringLiteral("src"), "new");
        row.destination(*tree);
        // The row's name picks the destination: one starting with "nothing" moves to a/b/c/dst,
        // whose parents do not exist. Renaming that row would silently turn it into a move to
        // plain "dst".
        const QString destination = QString::fromUtf8(row.name).startsWith(QLatin1String("nothing"))
            ? p("a/b/c/dst") : p("dst");
        const auto error = LUNFileOperations::moveItem(p("src"), destination);
        EXPECT_FALSE(error) << qPrintable(error ? error->localizedDescription : QString());
        EXPECT_EQ(readAll(destination), QByteArray("new"));
        EXPECT_FALSE(QFileInfo::exists(p("src")));
        // Only the symlink row makes this file. Its old content shows that the move replaced the
        // link itself and did not write through it to the target.
        if (QFileInfo::exists(p("elsewhere"))) {
            EXPECT_EQ(readAll(p("elsewhere")), QByteArray("kept"));
        }
    }
}

TEST_F(FileOperationsTest, CopyReplacesAFolderAndKeepsLinksAsLinks)
{
    tree->file(QStringLiteral("src/file"), "data");
    tree->symlink(QStringLiteral("src/link"), QStringLiteral("/etc/hostname"));
    tree->file(QStringLiteral("dst/stale"), "stale");
    ASSERT_FALSE(LUNFileOperations::copyItem(p("src"), p("dst")));
    EXPECT_EQ(readAll(p("dst/file")), QByteArray("data"));
    // The old folder is replaced, not merged into: a file that only the destination had must be
    // gone.
    EXPECT_FALSE(QFileInfo::exists(p("dst/stale")));
    // Had the copy followed the link, dst/link would be a regular file and this target would be
    // empty.
    EXPECT_EQ(QFileInfo(p("dst/link")).symLinkTarget(), QStringLiteral("/etc/hostname"));
    EXPECT_EQ(readAll(p("src/file")), QByteArray("data"));
    // No temporary copy is left beside the destination.
    EXPECT_EQ(QDir(tree->base()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("dst"), QStringLiteral("src")}));

    // The destination lies inside the source, so the copy would be walking a folder that it is
    // filling; an error is expected.
    EXPECT_TRUE(LUNFileOperations::copyItem(p("src"), p("src/inside"))) << "a folder copied into itself";
}

TEST_F(FileOperationsTest, MovingOneHardLinkOntoAnotherLeavesOneName)
{
    tree->file(QStringLiteral("a"), "same");
    tree->hardlink(QStringLiteral("b"), QStringLiteral("a"));
    // rename(2) between two names of one inode succeeds and leaves both names in place. A move
    // built on a bare rename would therefore report success while "a" still exists, which the next
    // check catches.
    EXPECT_FALSE(LUNFileOperations::moveItem(p("a"), p("b")));
    EXPECT_FALSE(QFileInfo::exists(p("a")));
    EXPECT_EQ(readAll(p("b")), QByteArray("same"));
}

// The second file system is a memory one mounted in a child's own mount
// namespace (shared memory under /dev is a system folder, which the
// operations refuse).
TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenRemoves)
{
    tree->file(QStringLiteral("src/deep/file"), "moved");
    const QString mountPoint = tree->dir(QStringLiteral("other"));
    const QByteArray encodedMountPoint = QFile::encodeName(mountPoint);
    // The mount is made in a child so that the test process keeps its own namespace. The child
    // leaves only through _exit, so that neither the fixture's teardown nor the rest of the test
    // run happens twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The mounts are made private before the tmpfs is mounted; with shared propagation it
        // would also appear outside the child. Exit code 77 tells the parent that the setup was
        // impossible, which is not a failure of the move.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tidewell-test", encodedMountPoint.constData(), "tmpfs", 0, "mode=0755") != 0)
            ::_exit(77);
        const QString destination = mountPoint + QStringLiteral("/dst");
        if (LUNFileOperations::moveItem(p("src"), destination))
            ::_exit(1);
        // The copy has to be read here, because the tmpfs is mounted only in the child's namespace
        // and the parent sees an empty folder.
        if (readAll(destination + QStringLiteral("/deep/file")) != QByteArray("moved"))
            ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespaces here: no second file system to move across";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the move failed; 2: the copy differs";
    // The source lies on the file system both processes share, so the parent can check that it was
    // removed after the copy.
    EXPECT_FALSE(QFileInfo::exists(p("src")));
}

TEST_F(FileOperationsTest, RemoveTakesFoldersWholeAndLinksAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it removes what other users own, as the helper does";
    tree->file(QStringLiteral("outside/keep"), "keep");
    tree->file(QStringLiteral("victim/a/b/c"), "c");
    // The link inside the removed tree leads to a folder outside it. Removal must take the link
    // and leave outside/keep as it was.
    tree->symlink(QStringLiteral("victim/a/escape"), p("outside"));
    tree->unreadableDir(QStringLiteral("victim/locked"));
    EXPECT_FALSE(LUNFileOperations::removeItem(p("victim")));
    EXPECT_FALSE(QFileInfo::exists(p("victim")));
    EXPECT_EQ(readAll(p("outside/keep")), QByteArray("keep"));

    // A path that is not absolute, the root, and a path that resolves to the root must each be
    // refused.
    for (const char *bad : {"relative", "/", "/.."}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(LUNFileOperations::removeItem(QString::fromUtf8(bad)));
    }
}

TEST_F(FileOperationsTest, ModeAndOwnerRules)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it gives files to another user";
    const QString file = tree->file(QStringLiteral("f"), "f");
    // 493 is 0755 in decimal: 7*64 + 5*8 + 5.
    ASSERT_FALSE(LUNFileOperations::changeMode(493, file));
    struct stat info {};
    ::lstat(QFile::encodeName(file).constData(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // 010000 is the first bit above 07777.
    EXPECT_TRUE(LUNFileOperations::changeMode(010000, file)) << "bits beyond the permissions";

    const group *wheel = ::getgrnam("wheel");
    const gid_t wheelGid = wheel ? wheel->gr_gid : 0;
    // The rows run in order on one file, and each builds on the owner the last one left. "nobody"
    // keeps the group from "root:wheel", and the two failing rows expect 65534:65534 from
    // ":nogroup". Were "root:no-such-group" applied in part, the uid would read 0.
    struct Row {
        const char *owner;
        bool ok;
        uid_t uid;
        gid_t gid;
    } rows[] = {
        {"nobody:nogroup", true, 65534, 65534},
        {"root:wheel", true, 0, wheelGid}, // group 0 where the system has no wheel group
        {"nobody", true, 65534, wheelGid}, // group left as it is
        {":nogroup", true, 65534, 65534},
        {"no-such-user:root", false, 65534, 65534},
        {"root:no-such-group", false, 65534, 65534},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.owner);
        const auto error = LUNFileOperations::changeOwner(QString::fromUtf8(row.owner), file);
        EXPECT_EQ(!error, row.ok);
        ::lstat(QFile::encodeName(file).constData(), &info);
        EXPECT_EQ(info.st_uid, row.uid);
        EXPECT_EQ(info.st_gid, row.gid);
    }
}

// A user who owns a folder on a request's path can swap one of its folders
// for a link while the request waits. As root, no operation may then reach
// through that link; a link in a folder only root can change is followed.
TEST_F(FileOperationsTest, LinksAUserCouldHaveSwappedInAreNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    auto own = [](const QString &path, uid_t uid) {
        // lchown changes the link itself; chown would give away the folder it points to.
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0);
    };
    const QString precious = tree->file(QStringLiteral("victim/file"), "precious");
    ::chmod(QFile::encodeName(precious).constData(), 0644);
    own(tree->dir(QStringLiteral("user")), 65534);
    own(tree->symlink(QStringLiteral("user/swapped"), p("victim")), 65534);
    // Root owns this folder, but its mode 01777 lets any user create entries in it, as in /tmp. A
    // link there is no more root's choice than one in the user's own folder.
    const QString sticky = tree->dir(QStringLiteral("sticky"));
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    own(tree->symlink(QStringLiteral("sticky/swapped"), p("victim")), 65534);
    const QString source = tree->file(QStringLiteral("src"), "planted");

    using namespace LUNFileOperations;
    for (const char *folder : {"user/swapped", "sticky/swapped"}) {
        const QString through = p(folder) + QStringLiteral("/file");
        // The folder "new" does not exist, so this move would have to create it, and through the
        // link it would appear as victim/new.
        const QString below = p(folder) + QStringLiteral("/new/file");
        struct Row {
            const char *name;
            std::function<tw::OptionalError()> run;
        } rows[] = {
            {"remove", [&] { return removeItem(through); }},
            {"move onto", [&] { return moveItem(source, through); }},
            {"move into missing folders", [&] { return moveItem(source, below); }},
            {"copy onto", [&] { return copyItem(source, through); }},
            {"move away", [&] { return moveItem(through, p("taken")); }},
            {"change mode", [&] { return changeMode(0777, through); }},
            {"change owner", [&] { return changeOwner(QStringLiteral("nobody:nogroup"), through); }},
            {"secure remove",
             [&] {
                 LUNSRMWrapper wrapper;
                 // The wrapper keeps its outcome in error() instead of returning it, so the lambda
                 // reads it afterwards to fit the other rows.
                 wrapper.removeItems({through}, 0, {}, {});
                 return wrapper.error();
             }},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(folder) + ": " + row.name);
            EXPECT_TRUE(row.run());
            struct stat info {};
            // The rows share one tree, so each must leave everything as it was for the next. This
            // call fails if the file was removed or moved away; the checks below cover content,
            // mode, owner and stray new entries.
            ASSERT_EQ(::lstat(QFile::encodeName(precious).constData(), &info), 0);
            EXPECT_EQ(readAll(precious), QByteArray("precious"));
            EXPECT_EQ(info.st_mode & 07777, 0644u);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_FALSE(QFileInfo::exists(p("victim/new")));
            EXPECT_FALSE(QFileInfo::exists(p("taken")));
            EXPECT_EQ(readAll(source), QByteArray("planted"));
        }
    }

    // The counterpart: the test runs as root, so this link stands in a folder of root's and is
    // followed.
    tree->symlink(QStringLiteral("rootlink"), p("victim"));
    EXPECT_FALSE(changeMode(0600, p("rootlink/file")));
    struct stat info {};
    ::lstat(QFile::encodeName(precious).constData(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // This move uses up the source, so it has to come after the rows above, which need it in
    // place.
    EXPECT_FALSE(moveItem(source, p("rootlink/moved")));
    EXPECT_EQ(readAll(p("victim/moved")), QByteArray("planted"));
}
