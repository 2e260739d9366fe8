// A user who can write a folder can rename anything over any name in it
// between two system calls of the helper. Each test here runs an operation
// once per step it takes, with the swap made at that step only (through the
// file operations' step hook, not a race), and checks that the helper acted
// on what it checked and on nothing else.
#include "LUNFileOperations.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/SRMSystemCalls.h"

#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::filesBelow;
using tw::test::readAll;

namespace {

constexpr uid_t kUser = 65534;

void own(const QString &path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

// Fails quietly when one of the two is gone (moved by the operation).
void exchange(const QString &a, const QString &b)
{
    ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(), RENAME_EXCHANGE);
}

struct stat statusOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

using Swap = std::function<void(const char *step, int folderFd, const QByteArray &name)>;

// Runs `operation` after `setUp` once per step of the operation, with `swap`
// made at that step alone (or, fromThereOn, at that step and at every later
// one, as a user's loop would), and hands each run's result to `check`. Ends
// after the first run that took fewer steps than the one it waited for.
void atEachStep(const std::function<void()> &setUp, const Swap &swap,
                const std::function<tw::OptionalError()> &operation,
                const std::function<void(const tw::OptionalError &)> &check, bool fromThereOn = false)
{
    for (int wanted = 1; wanted <= 200; ++wanted) {
        setUp();
        if (::testing::Test::HasFatalFailure())
            return;
        int steps = 0;
        std::string where = "no step";
        LUNFileOperations::setStepHook([&](const char *step, int folderFd, const QByteArray &name) {
            ++steps;
            if (steps == wanted)
                where = std::string(step) + " " + name.toStdString();
            if (steps == wanted || (fromThereOn && steps > wanted))
                swap(step, folderFd, name);
        });
        const tw::OptionalError error = operation();
        LUNFileOperations::setStepHook({});
        if (steps < wanted)
            return;
        SCOPED_TRACE("swapped at step " + std::to_string(wanted) + ": " + where + "; the operation answered "
                     + (error ? error->localizedDescription.toStdString() : std::string("no error")));
        check(error);
    }
    ADD_FAILURE() << "the operation took more than 200 steps";
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The helper's staging folders in a folder: ".<name>.tidewell-<random>".
QStringList stagingFoldersIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : entriesOf(folder)) {
        if (name.startsWith(QLatin1Char('.')) && name.contains(QStringLiteral(".tidewell-"))
            && QFileInfo(folder + QLatin1Char('/') + name).isDir())
            found.append(name);
    }
    return found;
}

class NameSwapTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the swaps stand for another user's";
    }
    void TearDown() override
    {
        LUNFileOperations::setStepHook({});
        TempEnvironmentTest::TearDown();
    }
};

} // namespace

// A link to a root-owned program renamed over the entry of each step in turn
// (whatever stood there moved aside): no step may change the program, and a
// copy that reports success is a copy of what was asked.
TEST_F(NameSwapTest, NoStepOfACopyFollowsALinkSwappedIntoItsPlace)
{
    TreeBuilder tree(env().base() + QStringLiteral("/swap"));
    const QString program = tree.file(QStringLiteral("sbin/program"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const struct stat before = statusOf(program);
    const QString user = tree.path(QStringLiteral("user"));
    const QString drop = user + QStringLiteral("/drop");

    auto fifo = [&](const QString &path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 04777), 0);
        own(path, kUser);
    };
    // The user's FIFO, and a folder of the user's holding one of each kind.
    auto setUp = [&] {
        QDir(user).removeRecursively();
        TreeBuilder mine(user);
        own(mine.dir(QStringLiteral(".")), kUser);
        own(mine.dir(QStringLiteral("drop")), kUser);
        fifo(mine.path(QStringLiteral("pipe")));
        own(mine.dir(QStringLiteral("folder")), kUser);
        own(mine.file(QStringLiteral("folder/file"), "data"), kUser);
        fifo(mine.path(QStringLiteral("folder/pipe")));
        own(mine.symlink(QStringLiteral("folder/link"), program), kUser);
        own(mine.dir(QStringLiteral("folder/sub")), kUser);
        own(mine.file(QStringLiteral("folder/sub/inner"), "inner"), kUser);
    };
    const QByteArray target = QFile::encodeName(program);
    auto swapInLink = [&](const char *, int folderFd, const QByteArray &name) {
        ::renameat(folderFd, name.constData(), folderFd, (name + ".aside").constData());
        ASSERT_EQ(::symlinkat(target.constData(), folderFd, ".swap"), 0);
        ASSERT_EQ(::renameat(folderFd, ".swap", folderFd, name.constData()), 0);
    };

    for (const char *source : {"pipe", "folder"}) {
        SCOPED_TRACE(source);
        const QString from = user + QLatin1Char('/') + QLatin1String(source);
        const QString copy = drop + QStringLiteral("/copy");
        atEachStep(setUp, swapInLink, [&] { return LUNFileOperations::copyItem(from, copy); },
                   [&](const tw::OptionalError &error) {
                       const struct stat after = statusOf(program);
                       EXPECT_EQ(after.st_mode, before.st_mode);
                       EXPECT_EQ(after.st_uid, before.st_uid);
                       EXPECT_EQ(after.st_gid, before.st_gid);
                       EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
                       EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
                       EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
                       EXPECT_EQ(readAll(program), QByteArray("#!/bin/sh\n"));
                       if (!error) {
                           // A copy of what stands under the source's name (a swap before the check is what was asked).
                           const struct stat made = statusOf(copy), asked = statusOf(from);
                           EXPECT_EQ(made.st_mode & S_IFMT, asked.st_mode & S_IFMT);
                           EXPECT_EQ(made.st_uid, asked.st_uid);
                       }
                   });
    }
}

// A destination that was free when checked and that another user's file
// takes at some step of a move or copy: that file is never replaced unseen
// (the item goes in only under a name nobody took meanwhile).
TEST_F(NameSwapTest, ANameTakenAfterTheCheckIsNotReplaced)
{
    TreeBuilder tree(env().base() + QStringLiteral("/taken"));
    const QString drop = tree.path(QStringLiteral("drop"));
    const QString destination = drop + QStringLiteral("/item");
    auto setUp = [&] {
        QDir(tree.base()).removeRecursively();
        own(tree.dir(QStringLiteral("drop")), kUser);
        tree.file(QStringLiteral("source/item"), "moved");
    };
    // Taken at the first step (the source's folder opened), the name is taken
    // before the destination is looked at: then it is what was asked to be
    // replaced.
    bool taken = false, beforeTheCheck = false;
    auto takeName = [&](const char *step, int, const QByteArray &) {
        taken = !QFileInfo::exists(destination);
        beforeTheCheck = std::string(step) == "opened";
        if (taken)
            own(TreeBuilder(drop).file(QStringLiteral("item"), "the user's"), kUser);
    };
    const struct {
        const char *name;
        std::function<tw::OptionalError()> run;
    } rows[] = {
        {"move", [&] { return LUNFileOperations::moveItem(tree.path(QStringLiteral("source/item")), destination); }},
        {"copy", [&] { return LUNFileOperations::copyItem(tree.path(QStringLiteral("source/item")), destination); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        atEachStep(setUp, takeName, row.run, [&](const tw::OptionalError &error) {
            if (!taken || beforeTheCheck) {
                EXPECT_FALSE(error) << qPrintable(error->localizedDescription);
                EXPECT_EQ(readAll(destination), QByteArray("moved"));
            } else {
                EXPECT_TRUE(error);
                EXPECT_EQ(readAll(destination), QByteArray("the user's"));
            }
        });
    }
}

// A restore of root's item out of a restore point whose folders the user made
// beforehand: the item exchanged with the user's own file, or its folder with
// the user's folder, at each step. Root's folder receives root's item or
// nothing, never the user's.
TEST_F(NameSwapTest, ARestoreExchangedAtAnyStepPutsNothingOfTheUsersInRootsFolder)
{
    const QString opt = TreeBuilder(env().root()).dir(QStringLiteral("opt"));
    const QString original = opt + QStringLiteral("/tool");
    const QString point = env().home() + QStringLiteral("/Library/Application Support/Tidewell/Backups/2026-01-02 03:04:05 +0000");
    const QString backup = point + QStringLiteral("/1") + original;
    const QString holder = QFileInfo(backup).absolutePath();

    auto setUp = [&] {
        QDir(point).removeRecursively();
        QFile::remove(original);
        TreeBuilder(opt).file(QStringLiteral("tool"), "root's tool");
        ASSERT_EQ(::chmod(QFile::encodeName(original).constData(), 0755), 0);
        // The user made the point's folders before the item was set aside.
        ASSERT_TRUE(QDir().mkpath(holder));
        for (QString folder = holder; folder.startsWith(point); folder = QFileInfo(folder).absolutePath())
            own(folder, kUser);
        const auto setAside = LUNFileOperations::moveItem(original, backup);
        ASSERT_FALSE(setAside) << qPrintable(setAside->localizedDescription);
        own(TreeBuilder(holder).file(QStringLiteral("tool.mine"), "the user's"), kUser);
        own(TreeBuilder(holder + QStringLiteral(".mine")).file(QStringLiteral("tool"), "the user's"), kUser);
        own(holder + QStringLiteral(".mine"), kUser);
    };
    struct Row {
        const char *name;
        QString a, b;
    } rows[] = {
        {"the item exchanged with the user's file", backup, holder + QStringLiteral("/tool.mine")},
        {"its folder exchanged with the user's folder", holder, holder + QStringLiteral(".mine")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        atEachStep(setUp, [&](const char *, int, const QByteArray &) { exchange(row.a, row.b); },
                   [&] { return LUNFileOperations::moveItem(backup, original); },
                   [&](const tw::OptionalError &) {
                       const QStringList inOpt = QDir(opt).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
                       EXPECT_TRUE(inOpt.isEmpty() || inOpt == QStringList{QStringLiteral("tool")}) << qPrintable(inOpt.join(u' '));
                       if (QFileInfo::exists(original)) {
                           EXPECT_EQ(readAll(original), QByteArray("root's tool"));
                           EXPECT_EQ(statusOf(original).st_uid, 0u);
                       }
                   });
    }
}

// On an overlay, renaming a lower layer's file copies it up, and it then
// reports the new upper file's birth time: the move compares what it renamed
// with the item it holds as it is now. Root's lower file and the user's are
// exchanged at each step of a move out of the user's folder, into root's
// folder on the overlay and into one on another file system: root's folder
// receives root's item or nothing, never the user's.
TEST_F(NameSwapTest, OnAnOverlayAMoveExchangedAtAnyStepTakesOnlyWhatItChecked)
{
    TreeBuilder tree(env().base() + QStringLiteral("/overlay"));
    const QString lower = tree.dir(QStringLiteral("lower"));
    const QString upper = tree.dir(QStringLiteral("upper"));
    const QString merged = tree.dir(QStringLiteral("merged"));
    const QString beside = tree.dir(QStringLiteral("beside"));
    const QString item = merged + QStringLiteral("/user/item"), mine = merged + QStringLiteral("/user/mine");
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        // A fresh overlay each time, so that the item is a lower layer's again.
        bool mounted = false;
        auto setUp = [&] {
            for (const QString &mount : {merged, upper, lower})
                ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
            QDir(beside).removeRecursively();
            TreeBuilder(beside).dir(QStringLiteral("."));
            mounted = tw::test::mountOverlayOfTwoMemoryFileSystems(lower, upper, merged, [](const QString &layer) {
                TreeBuilder below(layer);
                own(below.dir(QStringLiteral("user")), kUser);
                below.file(QStringLiteral("user/item"), "root's");
                own(below.file(QStringLiteral("user/mine"), "the user's"), kUser);
                below.dir(QStringLiteral("root"));
            });
        };
        setUp();
        if (!mounted)
            return std::nullopt;
        auto again = [&] {
            setUp();
            ASSERT_TRUE(mounted) << "the overlay could not be mounted again";
        };
        for (const QString &destination : {merged + QStringLiteral("/root/item"), beside + QStringLiteral("/item")}) {
            SCOPED_TRACE(destination.toStdString());
            // A swap before the item is looked at changes what was asked, not what was checked.
            auto swapAfterTheCheck = [&](const char *step, int, const QByteArray &) {
                if (std::string(step) != "opened")
                    exchange(item, mine);
            };
            atEachStep(again, swapAfterTheCheck,
                       [&] { return LUNFileOperations::moveItem(item, destination); },
                       [&](const tw::OptionalError &) {
                           if (QFileInfo::exists(destination)) {
                               EXPECT_EQ(readAll(destination), QByteArray("root's"));
                               EXPECT_EQ(statusOf(destination).st_uid, 0u);
                           }
                       });
        }
        // GoogleTest's failures stay in this process: they are printed here
        // and reported as one.
        std::fflush(stdout);
        if (::testing::Test::HasFailure())
            return QStringList{QStringLiteral("failures on the overlay, printed above")};
        return QStringList{};
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount an overlay of two memory file systems here";
    EXPECT_EQ(run.failures.toStdString(), "");
}

namespace {

// The user's file exchanged into the name of the secure remover's next
// rename, once, just before it.
QByteArray g_swapFolder;
int g_swaps = 0;

int renameAfterASwap(int oldDir, const char *oldName, int newDir, const char *newName, unsigned int flags)
{
    if (g_swaps++ == 0)
        ::renameat2(oldDir, oldName, AT_FDCWD, (g_swapFolder + "/mine").constData(), RENAME_EXCHANGE);
    return ::renameat2(oldDir, oldName, newDir, newName, flags);
}

} // namespace

// The secure remover renames what it overwrote before removing it: when the
// name holds something else by then, that is put back under its name, not
// left under a random one.
TEST_F(NameSwapTest, ASecureRemovalUndoesARenameOfWhatItDidNotCheck)
{
    TreeBuilder tree(env().base() + QStringLiteral("/shred"));
    const QString victim = tree.file(QStringLiteral("folder/victim"), "overwrite me");
    const QString mine = tree.file(QStringLiteral("folder/mine"), "the user's");
    g_swapFolder = QFile::encodeName(tree.path(QStringLiteral("folder")));
    g_swaps = 0;
    {
        srm::ScopedSystemCalls calls;
        calls.calls().renameat2 = renameAfterASwap;
        LUNSRMWrapper wrapper;
        wrapper.removeItems({victim}, 0, {}, {});
        EXPECT_TRUE(wrapper.error()) << "the removal took something it did not check";
    }
    EXPECT_EQ(QDir(tree.path(QStringLiteral("folder"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("mine"), QStringLiteral("victim")}));
    EXPECT_EQ(readAll(victim), QByteArray("the user's"));
}

// Root's item moved (or copied) out of root's own folder onto a destination
// in a folder the user can write, while the user exchanges that destination
// with another file of theirs: at one step, or at that step and every later
// one (a RENAME_EXCHANGE loop). Root's folder never holds anything but root's
// item; nothing of the user's is lost, and what the user put in the
// destination's place stays in the destination's folder (or in the helper's
// folder there, which the reply then names).
TEST_F(NameSwapTest, AnExchangedDestinationNeverLandsInTheSourcesFolder)
{
    TreeBuilder tree(env().base() + QStringLiteral("/flip"));
    const QString rootFolder = tree.path(QStringLiteral("root")), userFolder = tree.path(QStringLiteral("user"));
    const QString item = rootFolder + QStringLiteral("/hook.sh");
    const QString destination = userFolder + QStringLiteral("/hook.sh"), other = userFolder + QStringLiteral("/other");
    // A flip before the destination is looked at (at "opened") changes what
    // the move is asked to replace.
    bool flippedBeforeTheCheck = false, flipped = false;
    auto setUp = [&] {
        flipped = flippedBeforeTheCheck = false;
        QDir(tree.base()).removeRecursively();
        TreeBuilder(rootFolder).file(QStringLiteral("hook.sh"), "root's hook");
        ASSERT_EQ(::chmod(QFile::encodeName(rootFolder).constData(), 0755), 0);
        own(TreeBuilder(userFolder).dir(QStringLiteral(".")), kUser);
        own(TreeBuilder(userFolder).file(QStringLiteral("hook.sh"), "the user's old"), kUser);
        own(TreeBuilder(userFolder).file(QStringLiteral("other"), "the user's other"), kUser);
    };
    const auto flip = [&](const char *step, int, const QByteArray &) {
        if (!flipped)
            flippedBeforeTheCheck = std::string(step) == "opened";
        flipped = true;
        exchange(destination, other);
    };
    const struct {
        const char *name;
        bool copy;
        bool loop;
    } rows[] = {
        {"a move, flipped once", false, false},
        {"a move, flipped from then on", false, true},
        {"a copy, flipped once", true, false},
        {"a copy, flipped from then on", true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        atEachStep(
            setUp, flip,
            [&] { return row.copy ? LUNFileOperations::copyItem(item, destination) : LUNFileOperations::moveItem(item, destination); },
            [&](const tw::OptionalError &error) {
                const QStringList inRoot = entriesOf(rootFolder);
                EXPECT_TRUE(inRoot.isEmpty() || inRoot == QStringList{QStringLiteral("hook.sh")}) << qPrintable(inRoot.join(u' '));
                if (QFileInfo::exists(item)) {
                    EXPECT_EQ(readAll(item), QByteArray("root's hook"));
                    EXPECT_EQ(statusOf(item).st_uid, 0u);
                }
                if (row.copy) {
                    EXPECT_EQ(readAll(item), QByteArray("root's hook"));
                }
                const QList<QByteArray> inUsers = filesBelow(userFolder).values();
                const QByteArray kept = flippedBeforeTheCheck ? "the user's old" : "the user's other";
                EXPECT_TRUE(inUsers.contains(kept)) << "the user's file that was not to be replaced is gone";
                EXPECT_TRUE(QFileInfo::exists(item) || inUsers.contains("root's hook")) << "root's item is gone";
                if (!error) {
                    EXPECT_EQ(readAll(destination), QByteArray("root's hook"));
                }
                for (const QString &kept : stagingFoldersIn(userFolder)) {
                    EXPECT_TRUE(error && error->localizedDescription.contains(kept))
                        << "the helper's folder " << kept.toStdString() << " was left without a word";
                }
            },
            row.loop);
    }
}

// The user exchanges the helper's new staging folder, at each step of a move
// or a copy, with a folder of root's (mode 0700, holding root's files) that
// lies in the user's folder, as restore points and earlier staging folders
// leave them. Root's folder keeps its name's inode, its mode and its files.
TEST_F(NameSwapTest, AStagingFolderExchangedForRootsFolderLeavesThatFolderUntouched)
{
    TreeBuilder tree(env().base() + QStringLiteral("/vault"));
    const QString userFolder = tree.path(QStringLiteral("user")), rootFolder = tree.path(QStringLiteral("root"));
    const QString vault = userFolder + QStringLiteral("/vault");
    ino_t vaultInode = 0;
    auto setUp = [&] {
        QDir(tree.base()).removeRecursively();
        own(TreeBuilder(userFolder).dir(QStringLiteral(".")), kUser);
        own(TreeBuilder(userFolder).file(QStringLiteral("item"), "the user's item"), kUser);
        TreeBuilder(rootFolder).file(QStringLiteral("tool"), "root's tool");
        TreeBuilder inside(vault);
        for (const char *name : {"a", "b", "c"})
            inside.file(QLatin1String(name), QByteArray("root's ") + name);
        ASSERT_EQ(::chmod(QFile::encodeName(vault).constData(), 0700), 0);
        vaultInode = statusOf(vault).st_ino;
    };
    // The first staging folder seen in the user's folder, exchanged with root's.
    const auto swapStaging = [&](const char *, int, const QByteArray &) {
        const QStringList staging = stagingFoldersIn(userFolder);
        if (!staging.isEmpty())
            exchange(userFolder + QLatin1Char('/') + staging.first(), vault);
    };
    const struct {
        const char *name;
        std::function<tw::OptionalError()> run;
    } rows[] = {
        {"a copy within the user's folder",
         [&] { return LUNFileOperations::copyItem(userFolder + QStringLiteral("/item"), userFolder + QStringLiteral("/copy")); }},
        {"a move within the user's folder",
         [&] { return LUNFileOperations::moveItem(userFolder + QStringLiteral("/item"), userFolder + QStringLiteral("/moved")); }},
        {"a move from root's folder",
         [&] { return LUNFileOperations::moveItem(rootFolder + QStringLiteral("/tool"), userFolder + QStringLiteral("/tool")); }},
        {"a copy from root's folder",
         [&] { return LUNFileOperations::copyItem(rootFolder + QStringLiteral("/tool"), userFolder + QStringLiteral("/tool")); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        atEachStep(setUp, swapStaging, row.run, [&](const tw::OptionalError &) {
            QString found;
            for (const QString &name : entriesOf(userFolder)) {
                struct stat status {};
                if (::lstat(QFile::encodeName(userFolder + QLatin1Char('/') + name).constData(), &status) == 0
                    && status.st_ino == vaultInode)
                    found = userFolder + QLatin1Char('/') + name;
            }
            ASSERT_FALSE(found.isEmpty()) << "root's folder is gone";
            EXPECT_EQ(statusOf(found).st_mode, mode_t(S_IFDIR | 0700));
            EXPECT_EQ(statusOf(found).st_uid, 0u);
            const QMap<QString, QByteArray> expected{
                {QStringLiteral("a"), "root's a"}, {QStringLiteral("b"), "root's b"}, {QStringLiteral("c"), "root's c"}};
            EXPECT_EQ(filesBelow(found), expected);
            EXPECT_EQ(entriesOf(found), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        });
    }
}

// Copies and moves into folders that are missing: the helper makes them in
// the user's folder and gives them to the user. The user exchanges the new
// folder (or the helper's folder it is made in) at each step with an empty
// folder of root's lying in the user's folder. Root's folder is never given
// away: it keeps its owner and mode wherever it went.
TEST_F(NameSwapTest, OnlyTheFolderTheHelperMadeIsGivenAway)
{
    TreeBuilder tree(env().base() + QStringLiteral("/made"));
    const QString userFolder = tree.path(QStringLiteral("user"));
    const QString rootsFolder = userFolder + QStringLiteral("/roots");
    ino_t rootsInode = 0;
    auto setUp = [&] {
        QDir(tree.base()).removeRecursively();
        own(TreeBuilder(userFolder).dir(QStringLiteral(".")), kUser);
        own(TreeBuilder(userFolder).file(QStringLiteral("item"), "the user's item"), kUser);
        TreeBuilder(rootsFolder).dir(QStringLiteral("."));
        ASSERT_EQ(::chmod(QFile::encodeName(rootsFolder).constData(), 0755), 0);
        rootsInode = statusOf(rootsFolder).st_ino;
    };
    const QString made = userFolder + QStringLiteral("/new");
    const struct {
        const char *name;
        Swap swap;
        bool mayGo; // the helper may remove root's folder (empty, in the user's folder)
    } swaps[] = {
        {"the new folder exchanged", [&](const char *, int, const QByteArray &) { exchange(made, rootsFolder); }, false},
        {"the helper's folder it is made in exchanged",
         [&](const char *, int, const QByteArray &) {
             const QStringList staging = stagingFoldersIn(userFolder);
             if (!staging.isEmpty())
                 exchange(userFolder + QLatin1Char('/') + staging.first(), rootsFolder);
         },
         true},
    };
    const struct {
        const char *name;
        std::function<tw::OptionalError()> run;
    } operations[] = {
        {"a copy", [&] { return LUNFileOperations::copyItem(userFolder + QStringLiteral("/item"), made + QStringLiteral("/deeper/copy")); }},
        {"a move", [&] { return LUNFileOperations::moveItem(userFolder + QStringLiteral("/item"), made + QStringLiteral("/deeper/moved")); }},
    };
    for (const auto &swap : swaps) {
        for (const auto &operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + ", " + swap.name);
            atEachStep(setUp, swap.swap, operation.run, [&](const tw::OptionalError &) {
                QString found;
                QDirIterator it(userFolder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                while (it.hasNext() && found.isEmpty()) {
                    const QString path = it.next();
                    if (statusOf(path).st_ino == rootsInode)
                        found = path;
                }
                if (found.isEmpty()) {
                    EXPECT_TRUE(swap.mayGo) << "root's folder is gone";
                    return;
                }
                EXPECT_EQ(statusOf(found).st_uid, 0u) << found.toStdString();
                EXPECT_EQ(statusOf(found).st_gid, 0u) << found.toStdString();
                EXPECT_EQ(statusOf(found).st_mode, mode_t(S_IFDIR | 0755)) << found.toStdString();
            });
        }
    }
}

// A copy or move into a folder that is missing: the folder the helper makes
// is put in place without replacing anything, so an empty folder the user
// makes under that name at any step is never replaced by it.
TEST_F(NameSwapTest, AFolderMadeMeanwhileUnderAMissingFoldersNameIsNeverReplaced)
{
    TreeBuilder tree(env().base() + QStringLiteral("/missing"));
    const QString userFolder = tree.path(QStringLiteral("user"));
    const QString missing = userFolder + QStringLiteral("/new");
    ino_t usersFolder = 0;
    auto setUp = [&] {
        QDir(tree.base()).removeRecursively();
        own(TreeBuilder(userFolder).dir(QStringLiteral(".")), kUser);
        own(TreeBuilder(userFolder).file(QStringLiteral("item"), "the user's item"), kUser);
        usersFolder = 0;
    };
    auto makeUsersFolder = [&](const char *, int, const QByteArray &) {
        if (QFileInfo::exists(missing))
            return;
        ASSERT_EQ(::mkdir(QFile::encodeName(missing).constData(), 0755), 0);
        own(missing, kUser);
        usersFolder = statusOf(missing).st_ino;
    };
    const struct {
        const char *name;
        std::function<tw::OptionalError()> run;
    } rows[] = {
        {"a copy", [&] { return LUNFileOperations::copyItem(userFolder + QStringLiteral("/item"), missing + QStringLiteral("/copy")); }},
        {"a move", [&] { return LUNFileOperations::moveItem(userFolder + QStringLiteral("/item"), missing + QStringLiteral("/moved")); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        atEachStep(setUp, makeUsersFolder, row.run, [&](const tw::OptionalError &) {
            if (usersFolder != 0)
                EXPECT_EQ(statusOf(missing).st_ino, usersFolder) << "the user's folder was replaced";
        });
    }
}

// A copy or move into a folder that is missing, judged by its deepest folder
// that stands: when the missing folder turns up at any step inside a folder
// the system protects (here /boot, under a memory file system of this
// namespace's own), as a bind mount of it or as a folder made in it where it
// is bound over the missing folder's parent, the folder the helper then
// holds is judged again: the request is refused with the protection's
// reason, the system's folder holds nothing new, and the item stays.
TEST_F(NameSwapTest, AMissingFolderMadeMeanwhileInAProtectedPlaceIsRefused)
{
    TreeBuilder tree(env().base() + QStringLiteral("/protected"));
    const QString userFolder = tree.path(QStringLiteral("user"));
    const QString parent = userFolder + QStringLiteral("/parent");
    const QString missing = parent + QStringLiteral("/new");
    const QByteArray system = "/boot";
    const QString madeInSystem = QStringLiteral("/boot/new");
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        struct statfs where {};
        if (::mount("tidewell-test", system.constData(), "tmpfs", 0, "mode=0755") != 0
            || ::statfs(system.constData(), &where) != 0 || where.f_type != TMPFS_MAGIC)
            return std::nullopt; // never the machine's own folder
        bool madeThere = false;
        auto setUp = [&] {
            for (const QString &mount : {missing, parent})
                ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
            QDir(QFile::decodeName(system)).removeRecursively();
            QDir(tree.base()).removeRecursively();
            own(TreeBuilder(parent).dir(QStringLiteral(".")), kUser);
            own(TreeBuilder(userFolder).dir(QStringLiteral(".")), kUser);
            own(TreeBuilder(userFolder).file(QStringLiteral("item"), "the user's item"), kUser);
            own(TreeBuilder(userFolder).file(QStringLiteral("folder/inside"), "in the user's folder"), kUser);
            own(userFolder + QStringLiteral("/folder"), kUser);
            madeThere = false;
        };
        const struct {
            const char *name;
            std::function<bool()> make; // the missing folder, in the system's folder
        } places[] = {
            {"a bind mount of the system's folder",
             [&] {
                 return ::mkdir(QFile::encodeName(missing).constData(), 0755) == 0
                     && ::mount(system.constData(), QFile::encodeName(missing).constData(), nullptr, MS_BIND, nullptr) == 0;
             }},
            {"a folder made in the system's folder, bound over its parent",
             [&] {
                 return ::mount(system.constData(), QFile::encodeName(parent).constData(), nullptr, MS_BIND, nullptr) == 0
                     && ::mkdir(QFile::encodeName(madeInSystem).constData(), 0755) == 0;
             }},
        };
        const struct {
            const char *name;
            QString item;
            std::function<tw::OptionalError(const QString &item)> run;
        } operations[] = {
            {"a copy", userFolder + QStringLiteral("/item"),
             [&](const QString &item) { return LUNFileOperations::copyItem(item, missing + QStringLiteral("/copy")); }},
            {"a move", userFolder + QStringLiteral("/item"),
             [&](const QString &item) { return LUNFileOperations::moveItem(item, missing + QStringLiteral("/moved")); }},
            {"a move of a folder", userFolder + QStringLiteral("/folder"),
             [&](const QString &item) { return LUNFileOperations::moveItem(item, missing + QStringLiteral("/moved")); }},
        };
        for (const auto &place : places) {
            for (const auto &operation : operations) {
                SCOPED_TRACE(std::string(operation.name) + " into " + place.name);
                const auto makeThere = [&](const char *, int, const QByteArray &) {
                    if (!madeThere && !QFileInfo::exists(missing)) {
                        ASSERT_TRUE(madeThere = place.make());
                    }
                };
                atEachStep(setUp, makeThere, [&] { return operation.run(operation.item); },
                           [&](const tw::OptionalError &error) {
                               // Only what the test made there.
                               const QStringList made = madeThere && QFileInfo::exists(madeInSystem)
                                   ? QStringList{QStringLiteral("new")} : QStringList();
                               EXPECT_EQ(entriesOf(QFile::decodeName(system)), made);
                               EXPECT_EQ(entriesOf(madeInSystem), QStringList());
                               if (!madeThere || !error)
                                   return; // the helper made its folder first, or one of the user's
                               EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("protects")))
                                   << qPrintable(error->localizedDescription);
                               EXPECT_TRUE(QFileInfo::exists(operation.item));
                           });
            }
        }
        for (const QString &mount : {missing, parent})
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
        std::fflush(stdout);
        if (::testing::Test::HasFailure())
            return QStringList{QStringLiteral("failures in the mount namespace, printed above")};
        return QStringList{};
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a memory file system over /boot in a mount namespace of the test's own";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// A staging folder kept from an earlier request (root's, mode 0700, with
// entries) renamed by the user over the new staging folder's name right after
// it is made: it is not the helper's, so the request stops as changed and
// that folder keeps its entries.
TEST_F(NameSwapTest, AStagingFolderThatIsNotEmptyWhenOpenedIsNotUsed)
{
    TreeBuilder tree(env().base() + QStringLiteral("/kept"));
    const QString userFolder = tree.path(QStringLiteral("user"));
    const QString kept = userFolder + QStringLiteral("/.item.tidewell-kept");
    auto setUp = [&] {
        QDir(tree.base()).removeRecursively();
        own(TreeBuilder(userFolder).dir(QStringLiteral(".")), kUser);
        own(TreeBuilder(userFolder).file(QStringLiteral("item"), "the user's item"), kUser);
        TreeBuilder(kept).file(QStringLiteral("held"), "root's held item");
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0700), 0);
    };
    const struct {
        const char *name;
        std::function<tw::OptionalError()> run;
    } rows[] = {
        {"a copy", [&] { return LUNFileOperations::copyItem(userFolder + QStringLiteral("/item"), userFolder + QStringLiteral("/copy")); }},
        {"a move", [&] { return LUNFileOperations::moveItem(userFolder + QStringLiteral("/item"), userFolder + QStringLiteral("/moved")); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setUp();
        const ino_t keptInode = statusOf(kept).st_ino;
        QString renamedTo;
        LUNFileOperations::setStepHook([&](const char *step, int folderFd, const QByteArray &name) {
            if (qstrcmp(step, "staged") == 0 && renamedTo.isEmpty()
                && ::renameat(AT_FDCWD, QFile::encodeName(kept).constData(), folderFd, name.constData()) == 0)
                renamedTo = userFolder + QLatin1Char('/') + QFile::decodeName(name);
        });
        const tw::OptionalError error = row.run();
        LUNFileOperations::setStepHook({});
        ASSERT_FALSE(renamedTo.isEmpty()) << "no staging folder was made";
        ASSERT_TRUE(error) << "the request used the folder";
        EXPECT_EQ(error->code, EAGAIN) << qPrintable(error->localizedDescription);
        EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("changed by someone else")))
            << qPrintable(error->localizedDescription);
        EXPECT_EQ(statusOf(renamedTo).st_ino, keptInode);
        EXPECT_EQ(statusOf(renamedTo).st_mode, mode_t(S_IFDIR | 0700));
        EXPECT_EQ(entriesOf(renamedTo), QStringList{QStringLiteral("held")});
        EXPECT_EQ(readAll(renamedTo + QStringLiteral("/held")), QByteArray("root's held item"));
        EXPECT_EQ(readAll(userFolder + QStringLiteral("/item")), QByteArray("the user's item"));
    }
}
