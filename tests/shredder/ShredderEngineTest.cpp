// The shredder engine: the order of its item-state tests over fake volume
// facts, the cancellation mapping, and removals through the real helper on a
// temporary root (progress, completions, isExecuting, cancel-all, a helper
// that dies, and the whole tool end to end, held where a user's program
// could act).

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/helper/HelperFixture.h"
#include "tests/helper/SecureRemoverLockedFolder.h"
#include "tests/shredder/ShredderToolRun.h"
#include "tests/support/OpenGate.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"
#include "Platform/Foundation/PropertyList.h"
#include "Common/LUNByteCountFormatter.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

using namespace tw::test;

namespace {

LUNShredderEnginePreferences rulesProtecting(const QString &folder, const QString &base)
{
    const QString path = base + QStringLiteral("/rules.plist");
    EXPECT_TRUE(tw::writePropertyListFile(
        path, QVariantMap{{QStringLiteral("ProtectedPrefixesForRootDirectory"), QVariantList{folder}}},
        tw::PropertyListFormat::Xml));
    return LUNShredderEnginePreferences(path);
}

class FakeFactsEngine : public OPXShredderEngine {
public:
    using OPXShredderEngine::OPXShredderEngine;
    bool isVolumeReadOnly(const QString &path) const override { return readOnly.contains(path); }
    bool isItemAtPathStoredOnSSD(const QString &path) const override
    {
        ++solidStateQueries;
        return solidState.contains(path);
    }
    QSet<QString> readOnly;
    QSet<QString> solidState;
    mutable int solidStateQueries = 0;
};

} // namespace

class ShredderEngineStateTest : public TempEnvironmentTest {};

TEST_F(ShredderEngineStateTest, ReadOnlyThenSolidStateThenProtected)
{
    TreeBuilder tree(env().base());
    const QString guarded = tree.dir(QStringLiteral("guarded"));
    FakeFactsEngine engine(rulesProtecting(guarded, env().base()));
    const QString readOnlyAndProtected = tree.file(QStringLiteral("guarded/ro"));
    const QString solidAndProtected = tree.file(QStringLiteral("guarded/ssd"));
    const QString onlyProtected = tree.file(QStringLiteral("guarded/plain"));
    const QString ordinary = tree.file(QStringLiteral("free/plain"));
    engine.readOnly = {readOnlyAndProtected};
    engine.solidState = {solidAndProtected};

    struct Row { QString path; quint64 state; };
    const Row rows[] = {
        {readOnlyAndProtected, OPXShredderEngine::ItemStateReadOnly},
        {solidAndProtected, OPXShredderEngine::ItemStateSSD},
        {onlyProtected, OPXShredderEngine::ItemStateProtected},
        {ordinary, OPXShredderEngine::ItemStateNormal},
        {env().base() + QStringLiteral("/free/missing"), OPXShredderEngine::ItemStateNormal},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(engine.stateForItemAtPath(row.path), row.state);
    }
}

TEST_F(ShredderEngineStateTest, OneBatchLooksAtEachDeviceOnce)
{
    TreeBuilder tree(env().base());
    FakeFactsEngine engine{LUNShredderEnginePreferences(QString())};
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths.append(tree.file(QStringLiteral("many/%1").arg(i)));
    const QList<quint64> states = engine.stateForItemsAtPaths(paths);
    EXPECT_EQ(states.size(), paths.size());
    EXPECT_EQ(engine.solidStateQueries, 1);
    EXPECT_EQ(states.count(OPXShredderEngine::ItemStateNormal), paths.size());
}

TEST(ShredderEngineErrorTest, OnlyTheCancellationTextIsMapped)
{
    const tw::Error cancelled(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode,
                              QStringLiteral("The operation was canceled"));
    const tw::OptionalError mapped = OPXShredderEngine::mappedError(cancelled);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->domain, QStringLiteral("LUNSRMWrapper"));
    EXPECT_EQ(mapped->code, 2);
    EXPECT_EQ(mapped->localizedDescription, QStringLiteral("The operation was canceled"));

    const tw::Error failed(LUNHelperProtocol::kXPCErrorDomain, LUNHelperProtocol::kXPCErrorCode,
                           QStringLiteral("Unable to remove"));
    EXPECT_EQ(OPXShredderEngine::mappedError(failed)->domain, LUNHelperProtocol::kXPCErrorDomain);
    EXPECT_EQ(OPXShredderEngine::mappedError(failed)->code, LUNHelperProtocol::kXPCErrorCode);
    EXPECT_FALSE(OPXShredderEngine::mappedError(std::nullopt));
}

// --- Through the real helper ---------------------------------------------------

namespace {

struct RemovalRecord {
    QList<double> progress;
    int completions = 0;
    tw::OptionalError error;
    bool progressAfterCompletion = false;
};

} // namespace

class ShredderEngineHelperTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
        m_engine = std::make_unique<OPXShredderEngine>(LUNShredderEnginePreferences(QString()));
        m_engine->setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(*m_engine).installed);
    }
    void TearDown() override
    {
        m_engine.reset();
        HelperProcessTest::TearDown();
    }

    std::shared_ptr<RemovalRecord> shred(const QString &path, quint64 level)
    {
        auto record = std::make_shared<RemovalRecord>();
        m_engine->removeItemAtPath(
            path, level,
            [record, path](const QString &reported, double progress) {
                EXPECT_EQ(reported, path);
                if (record->completions)
                    record->progressAfterCompletion = true;
                record->progress.append(progress);
            },
            [record, path](const QString &reported, const tw::OptionalError &error, const QVariantMap &) {
                EXPECT_EQ(reported, path);
                ++record->completions;
                record->error = error;
            },
            tw::ListedEntry::observe(path, tw::scanStartNow()));
        return record;
    }

    static bool allDone(const QList<std::shared_ptr<RemovalRecord>> &records)
    {
        for (const auto &record : records) {
            if (record->completions == 0)
                return false;
        }
        return true;
    }

    std::unique_ptr<OPXShredderEngine> m_engine;
};

TEST_F(ShredderEngineHelperTest, TwoFilesShreddedWithProgress)
{
    TreeBuilder tree(env().base());
    const QString first = tree.fileOfSize(QStringLiteral("data/first.bin"), 4 << 20);
    const QString second = tree.fileOfSize(QStringLiteral("data/second.bin"), 4 << 20);
    EXPECT_FALSE(m_engine->isExecuting());
    const QList<std::shared_ptr<RemovalRecord>> records{shred(first, 1), shred(second, 1)};
    EXPECT_TRUE(m_engine->isExecuting());
    const QStringList executing = m_engine->executingPaths();
    EXPECT_EQ(QSet<QString>(executing.begin(), executing.end()), (QSet<QString>{first, second}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(records); }, 120000));
    EXPECT_FALSE(m_engine->isExecuting());
    for (const auto &record : records) {
        EXPECT_EQ(record->completions, 1);
        EXPECT_FALSE(record->error) << qPrintable(record->error->localizedDescription);
        for (double value : record->progress) {
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 1.0);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
    // No late progress once the completions ran.
    QTest::qWait(700);
    EXPECT_FALSE(records[0]->progressAfterCompletion || records[1]->progressAfterCompletion);
}

TEST_F(ShredderEngineHelperTest, OnePathSentTwiceStaysExecutingUntilBothReplies)
{
    TreeBuilder tree(env().base());
    const QString path = tree.fileOfSize(QStringLiteral("data/twice.bin"), 1 << 20);
    const auto first = shred(path, 0);
    const auto second = shred(path, 0);
    EXPECT_EQ(m_engine->executingPaths(), QStringList{path});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->completions + second->completions >= 1; }, 60000));
    if (first->completions + second->completions == 1) {
        EXPECT_TRUE(m_engine->isExecuting());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->completions && second->completions; }, 60000));
    EXPECT_FALSE(m_engine->isExecuting());
    EXPECT_EQ(first->completions + second->completions, 2);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ShredderEngineHelperTest, CancelAllEndsEveryRemovalAsCancelled)
{
    TreeBuilder tree(env().base());
    QList<std::shared_ptr<RemovalRecord>> records;
    for (int i = 0; i < 6; ++i)
        records.append(shred(tree.fileOfSize(QStringLiteral("data/big%1.bin").arg(i), 16 << 20), 2));
    // Let the helper start the first ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !records[0]->progress.isEmpty(); }, 20000));
    m_engine->cancelAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(records); }, 60000));
    EXPECT_FALSE(m_engine->isExecuting());
    for (const auto &record : records) {
        EXPECT_EQ(record->completions, 1);
        ASSERT_TRUE(record->error);
        EXPECT_EQ(record->error->domain, QStringLiteral("LUNSRMWrapper"));
        EXPECT_EQ(record->error->code, 2);
    }
    QTest::qWait(700);
    for (const auto &record : records)
        EXPECT_FALSE(record->progressAfterCompletion);
    // Cancelling with nothing in flight changes nothing.
    m_engine->cancelAll();
    EXPECT_FALSE(m_engine->isExecuting());
}

TEST_F(ShredderEngineHelperTest, HelperDeathEndsOpenRemovalsWithTheConnectionError)
{
    TreeBuilder tree(env().base());
    const auto record = shred(tree.fileOfSize(QStringLiteral("data/big.bin"), 32 << 20), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record->progress.isEmpty(); }, 20000));
    stopHelper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->completions > 0; }, 20000));
    EXPECT_EQ(record->completions, 1);
    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->domain, LUNHelperProtocol::kXPCErrorDomain);
    EXPECT_FALSE(m_engine->isExecuting());
}

// The whole tool through the real helper: two files chosen, shredded at
// "Recommended", the list emptied and the run summed up.
TEST_F(ShredderEngineHelperTest, ToolShredsThroughTheHelper)
{
    TreeBuilder tree(env().base());
    const QStringList paths{tree.fileOfSize(QStringLiteral("data/a.bin"), 256 << 10),
                            tree.fileOfSize(QStringLiteral("data/b.bin"), 128 << 10)};
    ShredderToolRun run(m_engine.get(), env().base());
    run.choose(paths);
    ASSERT_TRUE(run.shred(1));
    auto *progress = run.tool->progressViewController();
    EXPECT_EQ(progress->arrayController()->successItemsCount(), 2);
    EXPECT_EQ(progress->titleView()->subtitle(), QStringLiteral("Secure deletion completed"));
    EXPECT_FALSE(run.tool->listViewController()->containsPotentialItemsToProcess());
    for (const QString &path : paths)
        EXPECT_FALSE(QFileInfo::exists(path));
    progress->controlAction();
    EXPECT_EQ(run.tool->screenName(), QStringLiteral("ShredderMain"));
}

// Each row says what happened to its item, compared with the disk: a file
// with another name (a hard link) is removed, not overwritten, and counted
// apart from the items shredded; a file whose folder was locked after it was
// listed, and a folder whose own folder was, are refused with bytes, sizes
// and inodes unchanged, their rows saying why. Only what the list showed is
// taken: a link chosen as such, and a file replaced by a link after it was
// listed, lose only the link (counted apart, the target untouched); a file
// replaced by a new version after it was listed stays, unchecked in the list.
// Inside a chosen folder, a file added after it was chosen and one replaced
// by a new version stay byte for byte, and so does the folder, unchecked,
// its row naming them; the rest of it is shredded. A file whose two names
// both lie in a chosen folder goes under both.
TEST_F(ShredderEngineHelperTest, EachRowSaysWhatHappenedToItsItem)
{
    TreeBuilder tree(env().base());
    const QString plain = tree.fileOfSize(QStringLiteral("Shred/plain.bin"), 40000);
    const QString otherName = tree.fileOfSize(QStringLiteral("Keep/secret-second-link.txt"), 20500, 's');
    const QString secret = tree.hardlink(QStringLiteral("Shred/secret.txt"), QStringLiteral("Keep/secret-second-link.txt"));
    const QString lockedFolder = tree.dir(QStringLiteral("Locked"));
    const QString inLocked = tree.file(QStringLiteral("Locked/notes.txt"), "nineteen bytes here");
    const QString lockedParent = tree.dir(QStringLiteral("Parent"));
    const QString folder = tree.dir(QStringLiteral("Parent/folder"));
    const QString inFolder = tree.file(QStringLiteral("Parent/folder/inside.txt"), "inside");
    const QString link = tree.symlink(QStringLiteral("Shred/link.txt"), otherName);
    const QString victim = tree.fileOfSize(QStringLiteral("Shred/victim.txt"), 33000, 'v');
    const QString report = tree.fileOfSize(QStringLiteral("Shred/report.doc"), 52000, 'r');
    const QString addedTo = tree.dir(QStringLiteral("Shred/added-to"));
    const QString addedToOld = tree.fileOfSize(QStringLiteral("Shred/added-to/old.bin"), 12000, 'o');
    const QString rewrittenIn = tree.dir(QStringLiteral("Shred/rewritten-in"));
    const QString rewrittenInOld = tree.fileOfSize(QStringLiteral("Shred/rewritten-in/old.bin"), 12000, 'o');
    const QString inner = tree.fileOfSize(QStringLiteral("Shred/rewritten-in/report.doc"), 52000, 'r');
    const QString twins = tree.dir(QStringLiteral("Shred/twins"));
    tree.fileOfSize(QStringLiteral("Shred/twins/a.txt"), 9000, 't');
    tree.hardlink(QStringLiteral("Shred/twins/b.txt"), QStringLiteral("Shred/twins/a.txt"));
    // Folders of old files that are moved into chosen folders afterwards.
    const QString movedInto = tree.dir(QStringLiteral("Shred/moved-into"));
    const QString movedIntoOld = tree.fileOfSize(QStringLiteral("Shred/moved-into/old.bin"), 12000, 'o');
    tree.fileOfSize(QStringLiteral("Elsewhere/project/main.src"), 7000, 'p');
    tree.fileOfSize(QStringLiteral("Elsewhere/project/notes.txt"), 3000, 'p');
    const QString albumIn = tree.dir(QStringLiteral("Shred/album-in"));
    const QString albumInOld = tree.fileOfSize(QStringLiteral("Shred/album-in/old.bin"), 12000, 'o');
    tree.fileOfSize(QStringLiteral("Shred/album-in/photos/thumb.jpg"), 2000, 'o');
    tree.fileOfSize(QStringLiteral("Elsewhere/album/beach.jpg"), 8000, 'a');
    struct Identity {
        ino_t inode = 0;
        off_t size = -1;
        QByteArray contents;
        bool operator==(const Identity &) const = default;
    };
    const auto identity = [](const QString &path) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return Identity{};
        return Identity{status.st_ino, status.st_size, readAll(path)};
    };
    const Identity otherNameBefore = identity(otherName);
    const Identity inLockedBefore = identity(inLocked);
    const Identity inFolderBefore = identity(inFolder);

    const auto lockedText = [](const QString &item, const QString &holder) {
        return item + QStringLiteral(" lies in a locked folder (") + holder
            + QStringLiteral(" is immutable or append-only), so it cannot be removed; it was left as it is.");
    };
    const auto staysFor = [](const QString &folder, const QString &kept, const QString &gone,
                             tw::EntryVerdict why = tw::EntryVerdict::MadeSince) {
        return folder + QStringLiteral(" stays, for what it holds: “") + kept + QStringLiteral("” (")
            + tw::verdictReason(why) + QStringLiteral("). Only part was removed: 1 item(s) are gone (“") + gone
            + QStringLiteral("”); everything else is still there.");
    };
    // A folder of old files moved in is not in what was listed when its
    // folder was chosen, whatever its times; named by its birth time where
    // the file system keeps one.
    const tw::EntryVerdict movedIn = [&] {
        std::optional<qint64> born;
        tw::EntryIdentity::at(AT_FDCWD, QFile::encodeName(tree.base()).constData(), born);
        return born ? tw::EntryVerdict::MovedIn : tw::EntryVerdict::NotListed;
    }();
    const QString added = addedTo + QStringLiteral("/new.txt");
    const struct {
        QString path;
        const char *state;
        QString reason;
        bool gone;
    } rows[] = {
        {plain, "Completed", QString(), true},
        {secret, "Removed",
         secret + QStringLiteral(" has another name (a hard link elsewhere): it was removed here, not overwritten, and "
                                 "its contents can still be read under that name."),
         true},
        {inLocked, "Failed", lockedText(inLocked, lockedFolder), false},
        {folder, "Failed", lockedText(folder, lockedParent), false},
        {link, "Removed", link + QStringLiteral(" is a link: only the link was removed."), true},
        {victim, "Removed", victim + QStringLiteral(" is a link now: only the link was removed."), true},
        {report, "Failed",
         report + QStringLiteral(" stays (changed since the scan)."), false},
        {addedTo, "Failed", staysFor(addedTo, added, addedToOld), false},
        {rewrittenIn, "Failed", staysFor(rewrittenIn, inner, rewrittenInOld), false},
        // Both names of the file lie inside the folder: its last one is
        // overwritten, so nothing of it can still be read.
        {twins, "Completed", QString(), true},
        {movedInto, "Failed", staysFor(movedInto, movedInto + QStringLiteral("/project"), movedIntoOld, movedIn), false},
        {albumIn, "Failed", staysFor(albumIn, albumIn + QStringLiteral("/photos"), albumInOld, movedIn), false},
    };
    QStringList chosen;
    for (const auto &row : rows)
        chosen << row.path;

    ShredderToolRun run(m_engine.get(), env().base());
    run.choose(chosen);
    // Replaced after they were listed.
    ASSERT_TRUE(QFile::remove(victim));
    tree.symlink(QStringLiteral("Shred/victim.txt"), otherName);
    ASSERT_TRUE(QFile::remove(report));
    tree.fileOfSize(QStringLiteral("Shred/report.doc"), 70000, 'n');
    const Identity newVersion = identity(report);
    // Put into a chosen folder, and replaced inside one, after they were
    // chosen.
    tree.file(QStringLiteral("Shred/added-to/new.txt"), "written after it was chosen");
    // The new version is written beside the old one before it takes its
    // place, so it never gets the old one's inode number back.
    const QString innerNew = tree.fileOfSize(QStringLiteral("Shred/rewritten-in/report.doc.new"), 70000, 'n');
    ASSERT_TRUE(QFile::remove(inner));
    ASSERT_TRUE(QFile::rename(innerNew, inner));
    // A project folder moved into a chosen folder, and an album put in place
    // of a chosen folder's subfolder, all of old files.
    ASSERT_TRUE(QDir().rename(tree.path(QStringLiteral("Elsewhere/project")), movedInto + QStringLiteral("/project")));
    ASSERT_TRUE(QDir(albumIn + QStringLiteral("/photos")).removeRecursively());
    ASSERT_TRUE(QDir().rename(tree.path(QStringLiteral("Elsewhere/album")), albumIn + QStringLiteral("/photos")));
    const auto projectBefore = diskSnapshot(movedInto + QStringLiteral("/project"));
    const auto albumBefore = diskSnapshot(albumIn + QStringLiteral("/photos"));
    const std::string addedBefore = diskEntry(added);
    const std::string innerBefore = diskEntry(inner);
    {
        // Locked after they were listed.
        srmtest::LockedFolder lockFolder(lockedFolder, FS_IMMUTABLE_FL);
        srmtest::LockedFolder lockParent(lockedParent, FS_IMMUTABLE_FL);
        if (!lockFolder.isLocked() || !lockParent.isLocked())
            GTEST_SKIP() << lockFolder.skipReason() << lockParent.skipReason();
        ASSERT_TRUE(run.shred(0));
    }

    auto *progress = run.tool->progressViewController();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const auto item = progress->arrayController()->itemWithPath(row.path);
        const auto shredderItem = OPXShredderArrayController::shredderItem(item);
        ASSERT_TRUE(shredderItem);
        EXPECT_EQ(shredderItem->progressValue().toStdString(), row.state);
        EXPECT_EQ(shredderItem->reasonValue().toStdString(), row.reason.toStdString());
        EXPECT_EQ(QFileInfo::exists(row.path), !row.gone);
    }
    EXPECT_EQ(identity(otherName), otherNameBefore);
    EXPECT_EQ(identity(inLocked), inLockedBefore);
    EXPECT_EQ(identity(inFolder), inFolderBefore);
    EXPECT_EQ(identity(report), newVersion);
    EXPECT_EQ(diskEntry(added), addedBefore);
    EXPECT_EQ(diskEntry(inner), innerBefore);
    EXPECT_FALSE(QFileInfo::exists(addedToOld));
    EXPECT_FALSE(QFileInfo::exists(rewrittenInOld));
    EXPECT_EQ(diskSnapshot(movedInto + QStringLiteral("/project")), projectBefore);
    EXPECT_EQ(diskSnapshot(albumIn + QStringLiteral("/photos")), albumBefore);
    EXPECT_FALSE(QFileInfo::exists(movedIntoOld));
    EXPECT_FALSE(QFileInfo::exists(albumInOld));
    EXPECT_EQ(progress->titleView()->subtitle(), QStringLiteral("Secure deletion completed with issue(s)"));
    // What went of the four folders shredded in part (an old file of each)
    // counts too.
    EXPECT_EQ(progress->titleView()->info(),
              QStringLiteral("2 of 12 items shredded, ")
                  + LUNByteCountFormatter::stringFromByteCount(40000 + 9000 + 4 * 12000, 0)
                  + QStringLiteral(", of which 4 files of items shredded in part"));
    // What failed stays listed and checked for another try; what stayed as
    // not what the list showed, whole or in part, stays listed too, unchecked
    // and named.
    EXPECT_EQ(run.tool->listViewController()->pathsToProcess(), (QStringList{inLocked, folder}));
    for (const auto &row : rows) {
        if (row.path != report && row.path != addedTo && row.path != rewrittenIn && row.path != movedInto
            && row.path != albumIn)
            continue;
        SCOPED_TRACE(row.path.toStdString());
        const auto left = OPXShredderArrayController::shredderItem(
            run.tool->listViewController()->arrayController()->itemWithPath(row.path));
        ASSERT_TRUE(left);
        EXPECT_FALSE(left->isChecked());
        EXPECT_EQ(left->reasonValue(), row.reason);
    }
}

// A program saves files into a chosen folder, or into a folder inside it,
// while a multi-pass shred of it runs: the helper is held as it opens the
// folder's file to overwrite it (the walk has read the folder by then), and
// the files are written meanwhile. What was written stays, and so do the
// folders holding it, each under its own name and inode; the rest is
// shredded, nothing is left under a random name, and the chosen folder's
// row names what stayed and what went.
TEST_F(ShredderEngineHelperTest, WhatIsSavedIntoAFolderWhileItIsShreddedStaysWithTheFolder)
{
    if (const QString why = OpenGate::whyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const struct {
        const char *name;
        QString written; // below the chosen folder
        QStringList gone;
        bool subfolderStays;
    } rows[] = {
        {"into the folder inside", QStringLiteral("sub/saved.txt"), {QStringLiteral("sub/a.bin")}, true},
        {"into the chosen folder", QStringLiteral("saved.txt"), {QStringLiteral("sub/a.bin"), QStringLiteral("sub")}, false},
    };
    const auto inodeOf = [](const QString &path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    TreeBuilder tree(env().base());
    int number = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString chosen = tree.dir(QStringLiteral("Shred%1").arg(++number));
        const QString sub = tree.dir(QStringLiteral("Shred%1/sub").arg(number));
        const QString file = tree.fileOfSize(QStringLiteral("Shred%1/sub/a.bin").arg(number), 20000, 's');
        const ino_t chosenInode = inodeOf(chosen), subInode = inodeOf(sub);
        const QString written = chosen + QLatin1Char('/') + row.written;

        ShredderToolRun run(m_engine.get(), tree.dir(QStringLiteral("tool%1").arg(number)));
        run.choose({chosen});
        OpenGate gate; // only the helper opens the file
        ASSERT_TRUE(gate.watchFile(file));
        gate.holdAt([](const QByteArray &) { return true; }, [&] {
            QFile saved(written);
            if (saved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                saved.write("saved meanwhile");
        });
        ASSERT_TRUE(run.shred(1)); // 7 passes
        ASSERT_TRUE(gate.held()) << "the helper never opened the file";

        QStringList gone;
        for (const QString &relative : row.gone)
            gone << QStringLiteral("“%1/%2”").arg(chosen, relative);
        const auto item = OPXShredderArrayController::shredderItem(
            run.tool->progressViewController()->arrayController()->itemWithPath(chosen));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->progressValue().toStdString(), "Failed");
        EXPECT_EQ(item->reasonValue().toStdString(),
                  (chosen + QStringLiteral(" stays, for what it holds: “") + written
                   + QStringLiteral("” (made since the scan). Only part was removed: %1 item(s) are gone (").arg(gone.size())
                   + gone.join(QStringLiteral(", ")) + QStringLiteral("); everything else is still there."))
                      .toStdString());
        EXPECT_EQ(inodeOf(chosen), chosenInode) << "the chosen folder is not where it was";
        EXPECT_EQ(inodeOf(sub), row.subfolderStays ? subInode : ino_t(0));
        QStringList left;
        for (QDirIterator it(chosen, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();)
            left << it.next().mid(chosen.size() + 1);
        left.sort();
        QStringList expected{row.written};
        if (row.subfolderStays)
            expected << QStringLiteral("sub");
        expected.sort();
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(readAll(written), QByteArray("saved meanwhile"));
    }
}
