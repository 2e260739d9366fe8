#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemoveOperation.h"
#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemover.h"
#include "FileSystemHelper/Components/ServerComponents/LUNFileOperations.h"
#include "tests/helper/SecureRemoverTestSupport.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using srmtest::Record;
using srmtest::SecureRemoverCalls;
using tw::test::TreeBuilder;

namespace {

using Catcher = srmtest::ReplyCatcher<tw::OptionalError, QVariantMap>;

bool isCancelError(const tw::OptionalError &error)
{
    return error && error->domain == QStringLiteral("LUNSRMWrapper") && error->code == 2
        && error->localizedDescription == QStringLiteral("The operation was canceled");
}

// How often an operation said it finished, and with what.
struct Delegate : LUNSecureRemoveOperationDelegate {
    int calls = 0;
    tw::OptionalError error;
    void removeOperationDidFinish(LUNSecureRemoveOperation *, const tw::OptionalError &e) override
    {
        ++calls;
        error = e;
    }
};

class SecureRemoverServiceTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base() + QStringLiteral("/work"));
        tree->dir(QStringLiteral("."));
        remover = std::make_unique<LUNSecureRemover>(4);
    }
    void TearDown() override
    {
        Record::openGate();
        remover.reset();
        TempEnvironmentTest::TearDown();
    }

    double progressOf(const QString &path)
    {
        Catcher catcher;
        remover->progressForPath(path, catcher.reply());
        EXPECT_TRUE(catcher.ready());
        EXPECT_FALSE(catcher.error());
        return catcher.info().value(QStringLiteral("progress")).toDouble();
    }

    SecureRemoverCalls calls;
    std::unique_ptr<TreeBuilder> tree;
    std::unique_ptr<LUNSecureRemover> remover;
};

} // namespace

// Client levels 0, 1, 2 overwrite with 1, 7 and 36 passes: a 100-byte file
// takes one write per pass.
TEST_F(SecureRemoverServiceTest, LevelsMapToSimpleDoDAndGutmann)
{
    const struct {
        int level;
        std::size_t passes;
    } rows[] = {{0, 1}, {1, 7}, {2, 36}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.level);
        Record::reset();
        const QString file = tree->fileOfSize(QStringLiteral("f"), 100);
        Catcher done;
        remover->removeItemAtPath(file, row.level, done.reply());
        ASSERT_TRUE(done.wait());
        EXPECT_FALSE(done.error());
        EXPECT_TRUE(done.info().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(Record::recordedWrites(), std::vector<std::size_t>(row.passes, 100));
    }
}

// Queried from inside each write of a Gutmann removal, the progress is the
// share of passes already done: k/36 during pass k + 1. Once the removal has
// answered, the path has no progress any more.
TEST_F(SecureRemoverServiceTest, ProgressOfQueuedRemovalThenZero)
{
    const QString file = tree->fileOfSize(QStringLiteral("f"), 100);
    std::vector<double> seen;
    Record::beforeWrite = [&] { seen.push_back(progressOf(file)); };
    Catcher done;
    remover->removeItemAtPath(file, 2, done.reply());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(done.error());
    ASSERT_EQ(seen.size(), 36u);
    for (std::size_t k = 0; k < seen.size(); ++k)
        EXPECT_DOUBLE_EQ(seen[k], double(k) / 36.0);
    EXPECT_EQ(progressOf(file), 0.0);
    EXPECT_EQ(progressOf(tree->path(QStringLiteral("never-queued"))), 0.0);
}

TEST_F(SecureRemoverServiceTest, ProgressIsWeightedBySize)
{
    const QString folder = tree->dir(QStringLiteral("folder"));
    const QString small = tree->fileOfSize(QStringLiteral("folder/small"), 1000);
    const QString large = tree->fileOfSize(QStringLiteral("folder/sub/large"), 3000);
    tree->symlink(QStringLiteral("folder/link"), large);

    const auto sizes = LUNSecureRemoveOperation::sizeDictionaryForPath(folder + QStringLiteral("/"));
    ASSERT_TRUE(sizes);
    EXPECT_EQ(*sizes, (LUNSecureRemoveOperation::SizesDictionary{{folder, 4000}, {small, 1000}, {large, 3000}}));
    EXPECT_FALSE(LUNSecureRemoveOperation::sizeDictionaryForPath(tree->path(QStringLiteral("missing"))));

    LUNSecureRemoveOperation operation(folder, 0, {}, nullptr);
    operation.createSizesDictionary();
    EXPECT_EQ(operation.totalSize(), 4000);
    operation.handleProgress(0.5, large, 1000, 4000);
    EXPECT_DOUBLE_EQ(operation.progress(), 0.625);
}

TEST_F(SecureRemoverServiceTest, TheCountFollowsNoLinkAUserPutsOnTheWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the folder stands for another user's";
    const QString users = tree->dir(QStringLiteral("users"));
    ASSERT_EQ(::chown(QFile::encodeName(users).constData(), 65534, 65534), 0);
    tree->fileOfSize(QStringLiteral("roots/sub/secret"), 500);
    tree->symlink(QStringLiteral("users/way"), tree->path(QStringLiteral("roots")));

    // Through the user's link the count reads nothing of root's folder, as
    // the removal itself refuses to go that way.
    EXPECT_FALSE(LUNSecureRemoveOperation::sizeDictionaryForPath(users + QStringLiteral("/way/sub")));
    EXPECT_FALSE(LUNSecureRemoveOperation::sizeDictionaryForPath(users + QStringLiteral("/way/sub/secret")));
    const auto direct = LUNSecureRemoveOperation::sizeDictionaryForPath(tree->path(QStringLiteral("roots/sub")));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->value(tree->path(QStringLiteral("roots/sub"))), 500);
}

// Small files are all written before any is removed: a written file still
// counts as done, so the folder's progress, read inside every write, never
// goes back and reaches the last file's last pass.
TEST_F(SecureRemoverServiceTest, ProgressNeverGoesBackWhileABatchIsWritten)
{
    const QString folder = tree->dir(QStringLiteral("folder"));
    tree->fileOfSize(QStringLiteral("folder/a"), 1000);
    tree->fileOfSize(QStringLiteral("folder/b"), 3000);
    std::vector<double> seen;
    Record::beforeWrite = [&] { seen.push_back(progressOf(folder)); };
    Catcher done;
    remover->removeItemAtPath(folder, 1, done.reply()); // 7 passes
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(done.error());
    ASSERT_EQ(seen.size(), 14u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // 6/7 of the second file after the whole first one, whichever came first.
    EXPECT_GE(seen.back(), (3000.0 * 6 / 7 + 1000) / 4000 - 1e-9);
}

// Nothing with data to write: progress ends at 1, never a division by zero.
TEST_F(SecureRemoverServiceTest, RemovalWithoutDataEndsAtFullProgress)
{
    Delegate delegate;
    const QString folder = tree->dir(QStringLiteral("empty"));
    tree->file(QStringLiteral("empty/nothing"));
    LUNSecureRemoveOperation operation(folder, 0, {}, &delegate);
    operation.main();
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_FALSE(delegate.error);
    EXPECT_EQ(operation.progress(), 1.0);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// "/" and a folder the system protects are refused before anything below
// them is counted: nothing is measured for the progress (a count of "/" once
// took most of a minute and hundreds of megabytes before the refusal).
TEST_F(SecureRemoverServiceTest, AProtectedItemIsRefusedBeforeAnythingIsCounted)
{
    for (const char *path : {"/", "/etc"}) {
        SCOPED_TRACE(path);
        Delegate delegate;
        LUNSecureRemoveOperation operation(QString::fromLatin1(path), 0, {}, &delegate);
        operation.main();
        EXPECT_EQ(delegate.calls, 1);
        ASSERT_TRUE(delegate.error);
        EXPECT_EQ(delegate.error->localizedDescription,
                  QStringLiteral("%1 is a folder or file the system needs; Tidewell does not shred it.")
                      .arg(QString::fromLatin1(path)));
        EXPECT_EQ(operation.totalSize(), 0) << "the item was counted";
        EXPECT_TRUE(QFileInfo(QString::fromLatin1(path)).isDir());
    }
}

// A removal that could only unlink a file with another name (a hard link)
// succeeds, and its reply says so beside the success: for the chosen file
// itself, or for the folder that held it. The other name keeps its data.
TEST_F(SecureRemoverServiceTest, ARemovalThatCouldOnlyUnlinkSaysSoBesideItsSuccess)
{
    const QString kept = tree->fileOfSize(QStringLiteral("Keep/secret-second-link.txt"), 20500, 's');
    const QString secret = tree->hardlink(QStringLiteral("Shred/secret.txt"), QStringLiteral("Keep/secret-second-link.txt"));
    const QString folder = tree->dir(QStringLiteral("Shred/folder"));
    tree->hardlink(QStringLiteral("Shred/folder/twin"), QStringLiteral("Keep/secret-second-link.txt"));
    tree->fileOfSize(QStringLiteral("Shred/folder/own"), 3000);
    const QString own = tree->fileOfSize(QStringLiteral("Shred/own.txt"), 3000);
    const struct {
        const char *name;
        QString path;
        QString note;
    } rows[] = {
        {"a file with another name", secret,
         secret + QStringLiteral(" has another name (a hard link elsewhere): it was removed here, not overwritten, and "
                                 "its contents can still be read under that name.")},
        {"a folder holding one", folder,
         folder + QStringLiteral(" held 1 file(s) with another name (hard links elsewhere): they were removed here, not "
                                 "overwritten, and their contents can still be read under those names (“")
             + folder + QStringLiteral("/twin”).")},
        {"a file of its own", own, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Catcher done;
        remover->removeItemAtPath(row.path, 0, done.reply());
        ASSERT_TRUE(done.wait());
        EXPECT_FALSE(done.error()) << qPrintable(done.error()->localizedDescription);
        EXPECT_FALSE(QFileInfo::exists(row.path));
        EXPECT_EQ(done.info().value(QStringLiteral("note")).toString(), row.note);
        EXPECT_EQ(done.info().contains(QStringLiteral("note")), !row.note.isEmpty());
    }
    EXPECT_EQ(tw::test::readAll(kept), QByteArray(20500, 's'));
}

// A folder removed only in part says what went in a sentence of its own,
// after the failure's own text.
TEST_F(SecureRemoverServiceTest, APartlyRemovedFolderSaysWhatWentInASentenceOfItsOwn)
{
    const QString folder = tree->dir(QStringLiteral("victim"));
    const QString inside = tree->fileOfSize(QStringLiteral("victim/a"), 100);
    // The folder itself cannot be renamed, so it stays once its file is gone.
    calls.calls().renameat2 = [](int oldDir, const char *oldName, int newDir, const char *newName, unsigned int flags) {
        if (std::string(oldName) == "victim") {
            errno = EIO;
            return -1;
        }
        return Record::renameat2(oldDir, oldName, newDir, newName, flags);
    };
    Catcher done;
    remover->removeItemAtPath(folder, 0, done.reply());
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(done.error());
    EXPECT_EQ(done.error()->localizedDescription,
              QStringLiteral("Unable to remove. Only part was removed: 1 item(s) are gone (“") + inside
                  + QStringLiteral("”); everything else is still there."));
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A program writes files into the chosen folder, or into a folder inside
// it, while a multi-pass shred runs: once the walk has read that folder, or
// (through a descriptor the program holds) once the emptied folder was given
// a random name to be removed. What it wrote stays, named in the reply, and
// so do the folders holding it, each under its own name (the same folder);
// the rest is shredded and no random name is left anywhere.
TEST_F(SecureRemoverServiceTest, WhatIsWrittenIntoAFolderWhileItIsShreddedStaysWithTheFolderUnderItsName)
{
    struct Row {
        const char *name;
        const char *step;      // the engine's step at which the program writes
        QStringList written;   // what it writes, below the chosen folder
        QStringList gone;      // what the reply names as gone, in walk order
        bool subfolderStays;
    };
    const Row rows[] = {
        {"into the folder inside, once it was read", "listed", {QStringLiteral("sub/new.txt")},
         {QStringLiteral("sub/a.bin")}, true},
        {"into the chosen folder, once the folder inside was read", "listed", {QStringLiteral("new.txt")},
         {QStringLiteral("sub/a.bin"), QStringLiteral("sub")}, false},
        {"into both", "listed", {QStringLiteral("sub/new.txt"), QStringLiteral("new.txt")},
         {QStringLiteral("sub/a.bin")}, true},
        {"into the emptied folder inside, once it was renamed to be removed", "renamed",
         {QStringLiteral("sub/late.txt")}, {QStringLiteral("sub/a.bin")}, true},
    };
    const auto inodeOf = [](const QString &path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(tree->path(QStringLiteral("Shred8"))).removeRecursively();
        const QString chosen = tree->dir(QStringLiteral("Shred8"));
        const QString sub = tree->dir(QStringLiteral("Shred8/sub"));
        tree->fileOfSize(QStringLiteral("Shred8/sub/a.bin"), 20000, 's');
        const ino_t chosenInode = inodeOf(chosen), subInode = inodeOf(sub);
        const auto listed = tw::ListedEntry::observe(chosen, tw::scanStartNow());
        ASSERT_TRUE(listed);
        // The program holds the folder inside open, as a shell standing in it does.
        const int held = ::open(QFile::encodeName(sub).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        bool wrote = false;
        LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &name) {
            if (wrote || qstrcmp(step, row.step) != 0 || (qstrcmp(step, "listed") == 0 && name != "sub"))
                return;
            wrote = true;
            for (const QString &relative : row.written) {
                const bool inSub = relative.startsWith(QStringLiteral("sub/"));
                const QByteArray entry = QFile::encodeName(inSub ? relative.mid(4) : relative);
                const int fd = ::openat(inSub ? held : AT_FDCWD,
                                        inSub ? entry.constData() : QFile::encodeName(chosen + QLatin1Char('/') + relative).constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                EXPECT_GE(fd, 0) << relative.toStdString() << ": " << std::strerror(errno);
                EXPECT_EQ(::write(fd, "written meanwhile", 17), 17);
                ::close(fd);
            }
        });
        Catcher done;
        remover->removeItemAtPath(chosen, 1, done.reply(), *listed); // 7 passes
        const bool answered = done.wait();
        LUNFileOperations::setStepHook({});
        ::close(held);
        ASSERT_TRUE(answered);
        ASSERT_TRUE(wrote) << "the walk never reached the step";

        QStringList stays, gone;
        for (const QString &relative : row.written)
            stays << QStringLiteral("“%1/%2” (made since the scan)").arg(chosen, relative);
        for (const QString &relative : row.gone)
            gone << QStringLiteral("“%1/%2”").arg(chosen, relative);
        ASSERT_TRUE(done.error());
        // A file made just after another was removed may be given its inode
        // number, and is then judged changed rather than made: either is true.
        QString said = done.error()->localizedDescription;
        said.replace(QStringLiteral("” (changed since the scan)"), QStringLiteral("” (made since the scan)"));
        EXPECT_EQ(said.toStdString(),
                  (chosen + QStringLiteral(" stays, for what it holds: ") + stays.join(QStringLiteral(", "))
                   + QStringLiteral(". Only part was removed: %1 item(s) are gone (").arg(row.gone.size())
                   + gone.join(QStringLiteral(", ")) + QStringLiteral("); everything else is still there."))
                      .toStdString());
        EXPECT_EQ(inodeOf(chosen), chosenInode) << "the chosen folder is not where it was";
        EXPECT_EQ(inodeOf(sub), row.subfolderStays ? subInode : ino_t(0));
        QStringList left;
        for (auto it = QDirIterator(chosen, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                    QDirIterator::Subdirectories);
             it.hasNext();)
            left << it.next().mid(chosen.size() + 1);
        QStringList expected = row.written;
        if (row.subfolderStays)
            expected << QStringLiteral("sub");
        left.sort();
        expected.sort();
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        for (const QString &relative : row.written)
            EXPECT_EQ(tw::test::readAll(chosen + QLatin1Char('/') + relative), QByteArray("written meanwhile"));
    }
}

TEST_F(SecureRemoverServiceTest, MissingPathRepliesWithError)
{
    Catcher done;
    remover->removeItemAtPath(tree->path(QStringLiteral("missing")), 0, done.reply());
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(done.error());
    EXPECT_EQ(done.error()->localizedDescription,
              tree->path(QStringLiteral("missing")) + QStringLiteral(" no longer exists: nothing was removed."));
}

// A running removal told to cancel: the cancel is answered at once, the
// removal then stops after its current buffer and keeps the file.
TEST_F(SecureRemoverServiceTest, CancelItemStopsRunningRemoval)
{
    const QString file = tree->fileOfSize(QStringLiteral("f"), 8 * 4096, 's');
    Record::closeGate();
    Catcher done;
    remover->removeItemAtPath(file, 0, done.reply());
    ASSERT_TRUE(Record::waitForWaiters(1));

    Catcher other;
    remover->cancelItem(tree->path(QStringLiteral("not-queued")), other.reply());
    ASSERT_TRUE(other.ready());
    Catcher cancelled;
    remover->cancelItem(file, cancelled.reply());
    ASSERT_TRUE(cancelled.ready());
    EXPECT_FALSE(cancelled.error());
    EXPECT_TRUE(cancelled.info().isEmpty());
    EXPECT_FALSE(done.ready());

    Record::openGate();
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(isCancelError(done.error())) << done.error()->localizedDescription.toStdString();
    EXPECT_EQ(Record::recordedWrites().size(), 1u);
    const QByteArray data = tw::test::readAll(file);
    EXPECT_EQ(data, QByteArray(4096, '\0') + QByteArray(7 * 4096, 's'));
}

// Six removals: four run, two wait. Cancelling everything answers all six with
// the cancellation; the two that waited are answered at once and touched nothing.
TEST_F(SecureRemoverServiceTest, SixQueuedFourRunCancelAllAnswersAll)
{
    Record::closeGate();
    QStringList files;
    std::vector<Catcher> replies(6);
    for (int i = 0; i < 6; ++i) {
        files << tree->fileOfSize(QStringLiteral("f%1").arg(i), 4 * 4096, 's');
        remover->removeItemAtPath(files.last(), 0, replies[std::size_t(i)].reply());
    }
    ASSERT_TRUE(Record::waitForWaiters(4));
    // Nobody else gets in while the four hold their workers.
    EXPECT_FALSE(Record::waitForWaitersFor(5, std::chrono::milliseconds(300)));

    Catcher all;
    remover->cancelAll(all.reply());
    ASSERT_TRUE(all.ready());
    EXPECT_FALSE(all.error());
    int answeredAtOnce = 0;
    for (const auto &reply : replies) {
        if (reply.ready()) {
            ++answeredAtOnce;
            EXPECT_TRUE(isCancelError(reply.error()));
        }
    }
    EXPECT_EQ(answeredAtOnce, 2);

    Record::openGate();
    int untouched = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(replies[std::size_t(i)].wait());
        EXPECT_TRUE(isCancelError(replies[std::size_t(i)].error()));
        const QByteArray data = tw::test::readAll(files[i]);
        ASSERT_EQ(data.size(), 4 * 4096) << files[i].toStdString();
        untouched += data == QByteArray(4 * 4096, 's');
    }
    EXPECT_EQ(untouched, 2);
    EXPECT_EQ(Record::recordedWrites().size(), 4u);
}

// A removal cancelled while the files below its folder are counted stops
// counting there (a count of a large tree would hold its worker on), writes
// nothing and answers with the cancellation.
TEST_F(SecureRemoverServiceTest, ACancelStopsTheCountAndTouchesNothing)
{
    const QString folder = tree->path(QStringLiteral("counted"));
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << tree->file(QStringLiteral("counted/d%1/f").arg(i), "data");
    int counted = 0;
    LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &) {
        if (qstrcmp(step, "counted") == 0 && ++counted == 1)
            remover->cancelItem(folder, {});
    });
    Catcher done;
    remover->removeItemAtPath(folder, 0, done.reply());
    const bool answered = done.wait();
    LUNFileOperations::setStepHook({});
    ASSERT_TRUE(answered);
    EXPECT_EQ(counted, 1) << "the count went on after the cancel";
    EXPECT_TRUE(isCancelError(done.error())) << (done.error() ? done.error()->localizedDescription.toStdString() : "");
    EXPECT_TRUE(Record::recordedWrites().empty());
    for (const QString &file : files)
        EXPECT_EQ(tw::test::readAll(file), QByteArray("data")) << file.toStdString();
}
