// The start-up sweep of the staging journal removes exactly what a copy made
// and journalled: never a name that no copy is written under, nor anything
// that merely stands under a journalled name now. A helper killed at any step
// of a copy or a move leaves nothing of root's in the user's folder once the
// sweep has run, and the user's files as they were before or after it.
#include "LUNCopyJournal.h"
#include "LUNFileOperations.h"
#include "LUNFileWalks.h"
#include "LUNHelperStateFolder.h"
#include "RawPeer.h"
#include "TestPaths.h"

#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"

#include "Platform/Foundation/PropertyList.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/Processes.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::readAll;

namespace {

constexpr uid_t kOtherUser = 65533;

struct stat statusOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// The journal entry of a copy writing `name` in `folder`, with what the copy
// made there when `made` names it.
LUNCopyJournal::Entry entryFor(const QString &folder, const QByteArray &name, const QString &made = {})
{
    LUNCopyJournal::Entry entry;
    const struct stat holder = statusOf(folder);
    entry.folder = QFile::encodeName(folder);
    entry.device = holder.st_dev;
    entry.inode = holder.st_ino;
    entry.name = name;
    if (!made.isEmpty())
        entry.made = LUNItemIdentity::fromStat(statusOf(made));
    return entry;
}

// Runs `operation` in a child process that kills itself with SIGKILL (as
// `kill -9` does) at the operation's step number `step`, and names that step
// in `where`. False when the operation ended before it reached that step.
bool killedAtStep(int step, const std::function<void()> &operation, std::string &where)
{
    // The sweep between two steps ends its work on a thread of its own,
    // which may still be letting go of what it held when the sweep returns.
    if (!tw::test::waitUntilOnlyThread()) {
        ADD_FAILURE() << "another thread still runs: a child forked now could wait forever for a lock it holds";
        return false;
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        int steps = 0;
        LUNFileOperations::setStepHook([&](const char *name, int, const QByteArray &entry) {
            if (++steps != step)
                return;
            const QByteArray text = QByteArray(name) + ' ' + entry;
            (void)!::write(report[1], text.constData(), size_t(text.size()));
            ::kill(::getpid(), SIGKILL);
        });
        operation();
        ::_exit(0);
    }
    ::close(report[1]);
    where.clear();
    char chunk[512];
    // A child that neither reports nor ends is ended, and said.
    pollfd waiting{report[0], POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&waiting, 1, 120000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << "the operation neither reached step " << step << " nor ended in 120 s";
        }
        if (ready <= 0)
            break;
        const ssize_t got = ::read(report[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        where.append(chunk, size_t(got));
    }
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "the child was lost";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return false;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the operation ended otherwise: " << status;
    return true;
}

// A regular file: its inode and contents.
struct File {
    ino_t inode = 0;
    QByteArray contents;
    bool operator==(const File &) const = default;
};

// Every regular file below folder, by path relative to it, with its inode.
QMap<QString, File> filesWithInodesBelow(const QString &folder)
{
    QMap<QString, File> files;
    const QMap<QString, QByteArray> contents = tw::test::filesBelow(folder);
    for (auto it = contents.begin(); it != contents.end(); ++it)
        files.insert(it.key(), File{statusOf(folder + QLatin1Char('/') + it.key()).st_ino, it.value()});
    return files;
}

// What in folder (itself included) is root's, or named as a staging folder,
// one path a line.
std::string rootsOrStagingBelow(const QString &folder)
{
    QStringList found;
    if (statusOf(folder).st_uid == 0)
        found.append(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (statusOf(path).st_uid == 0 || path.contains(QStringLiteral(".tidewell-")))
            found.append(path);
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

} // namespace

class CopyJournalTest : public tw::test::TempEnvironmentTest {};

TEST_F(CopyJournalTest, TheSweepRemovesOnlyWhatTheJournalSaysACopyMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    struct Row {
        const char *name;
        QByteArray entry;
        bool removed;
        // Makes the row's files in its own folder and journals them.
        std::function<void(TreeBuilder &, const QString &path)> setUp;
    } rows[] = {
        {"the leftover of a copy", ".big.iso.tidewell-k3x9", true,
         [](TreeBuilder &t, const QString &path) {
             t.file(QStringLiteral(".big.iso.tidewell-k3x9/part"), "half written");
             ::chmod(QFile::encodeName(path).constData(), 0700);
             LUNCopyJournal::Entry entry = entryFor(t.base(), ".big.iso.tidewell-k3x9", path);
             ASSERT_TRUE(LUNCopyJournal::begin(entry));
         }},
        {"a name no copy is written under", "report.pdf", false,
         [](TreeBuilder &t, const QString &path) {
             t.file(QStringLiteral("report.pdf"), "kept");
             LUNCopyJournal::Entry entry = entryFor(t.base(), "report.pdf", path);
             ASSERT_TRUE(LUNCopyJournal::begin(entry));
         }},
        {"a folder that is not the one journalled", ".a.tidewell-1", false,
         [](TreeBuilder &t, const QString &path) {
             LUNCopyJournal::Entry entry = entryFor(t.base(), ".a.tidewell-1");
             // Kept, so the new folder cannot take its inode.
             ASSERT_TRUE(QDir().rename(t.base(), t.base() + QStringLiteral(".gone")));
             t.file(QStringLiteral(".a.tidewell-1/part"), "kept");
             entry.made = LUNItemIdentity::fromStat(statusOf(path));
             ASSERT_TRUE(LUNCopyJournal::begin(entry));
         }},
        {"another user's folder under the journalled name", ".b.tidewell-2", false,
         [](TreeBuilder &t, const QString &path) {
             const QString victim = t.file(QStringLiteral("victim/work"), "kept");
             ASSERT_EQ(::lchown(QFile::encodeName(victim).constData(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(::lchown(QFile::encodeName(t.path(QStringLiteral("victim"))).constData(), kOtherUser, kOtherUser), 0);
             t.dir(QStringLiteral(".b.tidewell-2"));
             LUNCopyJournal::Entry entry = entryFor(t.base(), ".b.tidewell-2", path);
             ASSERT_TRUE(LUNCopyJournal::begin(entry));
             // The copy's folder goes; the victim's folder takes its name.
             ASSERT_TRUE(QDir().rmdir(path));
             ASSERT_TRUE(QDir().rename(t.path(QStringLiteral("victim")), path));
         }},
        {"an entry journalled before what a copy made was", ".c.tidewell-3", false,
         [](TreeBuilder &t, const QString &) {
             t.file(QStringLiteral(".c.tidewell-3/part"), "kept");
             const LUNCopyJournal::Entry entry = entryFor(t.base(), ".c.tidewell-3");
             const QString journal = LUNHelperStateFolder::filePath(QStringLiteral("CopyJournal"));
             ASSERT_TRUE(QDir().mkpath(journal));
             ASSERT_TRUE(tw::writePropertyListFile(journal + QStringLiteral("/old.plist"),
                                                   QVariantMap{{QStringLiteral("folder"), entry.folder},
                                                               {QStringLiteral("device"), qint64(entry.device)},
                                                               {QStringLiteral("inode"), qint64(entry.inode)},
                                                               {QStringLiteral("name"), entry.name}},
                                                   tw::PropertyListFormat::Binary));
         }},
    };
    ASSERT_TRUE(LUNHelperStateFolder::ensure());
    int number = 0;
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        TreeBuilder folder(env().base() + QStringLiteral("/row%1").arg(++number));
        folder.dir(QStringLiteral("."));
        row.setUp(folder, folder.path(QString::fromLatin1(row.entry)));
    }
    ASSERT_EQ(LUNCopyJournal::entries().size(), int(std::size(rows)));

    LUNFileWalks::removeStagingLeftovers();

    number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = env().base() + QStringLiteral("/row%1/").arg(++number) + QString::fromLatin1(row.entry);
        EXPECT_EQ(!QFileInfo::exists(path), row.removed);
        if (!row.removed) {
            const QString kept = QFileInfo(path).isDir() ? path + QStringLiteral("/") + QDir(path).entryList(QDir::Files).value(0) : path;
            EXPECT_EQ(readAll(kept), QByteArray("kept"));
        }
    }
    // The entry whose folder is elsewhere now stays for a later try.
    const QList<LUNCopyJournal::Entry> kept = LUNCopyJournal::entries();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().name, QByteArray(".a.tidewell-1"));
    LUNCopyJournal::end(kept.first());
}

// A move from one user's folder into another's, cut short with the item in
// its staging folder. Whatever the destination's owner does before the
// helper starts again, the sweep never forgets the item: with their mount
// over the destination folder the entry stays (the item with it) and the
// item goes back once the mount is gone; with the staging folder renamed,
// the sweep finds it by what the journal recorded.
TEST_F(CopyJournalTest, AMoveCutShortIsPutBackWhateverTheDestinationsOwnerDid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for other users";
    constexpr uid_t kDestinationOwner = 65532;
    const QString from = env().base() + QStringLiteral("/from");
    const QString to = env().base() + QStringLiteral("/to");
    const QByteArray toPath = QFile::encodeName(to);
    const struct {
        const char *name;
        bool mountOver; // else: the staging folder renamed
    } rows[] = {{"the destination's owner mounts over its folder", true},
                {"the destination's owner renames the staging folder", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(from).removeRecursively();
        QDir(to).removeRecursively();
        TreeBuilder source(from);
        const QString item = source.file(QStringLiteral("item"), "the user's item");
        for (const QString &path : {from, item})
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        ASSERT_TRUE(QDir().mkpath(to));
        ASSERT_EQ(::chown(toPath.constData(), kDestinationOwner, kDestinationOwner), 0);
        const ino_t inode = statusOf(item).st_ino;

        std::string where;
        bool taken = false;
        for (int step = 1; !taken; ++step) {
            ASSERT_TRUE(killedAtStep(step, [&] { (void)LUNFileOperations::moveItem(item, to + QStringLiteral("/item")); },
                                     where)) << "the move ended before it took the item";
            taken = where.starts_with("taken");
            if (!taken)
                LUNFileWalks::removeStagingLeftovers();
        }
        ASSERT_FALSE(QFileInfo::exists(item));
        ASSERT_EQ(LUNCopyJournal::entries().size(), 1);

        if (row.mountOver) {
            const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
                if (::mount("users-volume", toPath.constData(), "tmpfs", MS_NOSUID | MS_NODEV, nullptr) != 0)
                    return std::nullopt;
                LUNFileWalks::removeStagingLeftovers();
                return QStringList();
            });
            if (!run.ran)
                GTEST_SKIP() << "cannot mount in a mount namespace here";
            ASSERT_EQ(run.failures.toStdString(), "");
            EXPECT_EQ(LUNCopyJournal::entries().size(), 1) << "the entry was forgotten under the mount";
            EXPECT_FALSE(QFileInfo::exists(item));
        } else {
            const QStringList staging = QDir(to).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            ASSERT_EQ(staging.size(), 1);
            ASSERT_TRUE(QDir(to).rename(staging.first(), QStringLiteral("renamed")));
        }
        LUNFileWalks::removeStagingLeftovers();
        EXPECT_TRUE(LUNCopyJournal::entries().isEmpty());
        EXPECT_EQ(readAll(item), QByteArray("the user's item"));
        EXPECT_EQ(statusOf(item).st_ino, inode);
        EXPECT_EQ(rootsOrStagingBelow(to), "");
        for (const LUNCopyJournal::Entry &entry : LUNCopyJournal::entries())
            LUNCopyJournal::end(entry);
    }
}

// A move's staging folder left by a helper killed before it put the item in
// place: the item goes back to where it was taken from while that is still
// the folder recorded; when another folder took that path meanwhile, the item
// goes beside its destination, never into that folder.
TEST_F(CopyJournalTest, TheSweepGivesAMovedItemBackOnlyToTheFolderItCameFrom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, as the helper's sweep runs";
    ASSERT_TRUE(LUNHelperStateFolder::ensure());
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another folder at the source's path" : "the source's own folder");
        TreeBuilder tree(env().base() + (replaced ? QStringLiteral("/replaced") : QStringLiteral("/same")));
        const QString source = tree.dir(QStringLiteral("source"));
        const QString destination = tree.dir(QStringLiteral("destination"));
        const QString staging = tree.dir(QStringLiteral("destination/.doc.tidewell-m1"));
        ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), 0700), 0);
        const QString taken = tree.file(QStringLiteral("destination/.doc.tidewell-m1/doc"), "the item");
        const ino_t item = statusOf(taken).st_ino;
        LUNCopyJournal::Entry entry = entryFor(destination, ".doc.tidewell-m1", staging);
        const struct stat from = statusOf(source);
        entry.move = LUNCopyJournal::Move{QFile::encodeName(source), quint64(from.st_dev), quint64(from.st_ino), "doc",
                                          LUNItemIdentity::fromStat(statusOf(taken)), std::nullopt};
        ASSERT_TRUE(LUNCopyJournal::begin(entry));
        if (replaced) {
            // Kept, so the new folder cannot take its inode.
            ASSERT_TRUE(QDir().rename(source, source + QStringLiteral(".gone")));
            tree.dir(QStringLiteral("source"));
        }

        LUNFileWalks::removeStagingLeftovers();

        EXPECT_FALSE(QFileInfo::exists(staging));
        const QStringList inSource = QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList inDestination =
            QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (!replaced) {
            EXPECT_EQ(inSource, QStringList{QStringLiteral("doc")});
            EXPECT_EQ(inDestination, QStringList());
            EXPECT_EQ(statusOf(source + QStringLiteral("/doc")).st_ino, item);
            continue;
        }
        EXPECT_EQ(inSource, QStringList()) << "the item went into the folder that took the source's path";
        ASSERT_EQ(inDestination.size(), 1);
        EXPECT_TRUE(inDestination.first().startsWith(QStringLiteral(".doc.tidewell-"))) << qPrintable(inDestination.first());
        EXPECT_EQ(statusOf(destination + QLatin1Char('/') + inDestination.first()).st_ino, item);
        EXPECT_EQ(readAll(destination + QLatin1Char('/') + inDestination.first()), QByteArray("the item"));
    }
    EXPECT_TRUE(LUNCopyJournal::entries().isEmpty());
}

// The helper killed at each step of copies and moves in a user's folder, one
// kill per run, then started again (its sweep): nothing of root's is left in
// the user's folder (no staging folder, no folder made on the way, no part of
// a copy), and the user's files are exactly as before the operation or as
// after it, moved files by inode too.
TEST_F(CopyJournalTest, AHelperKilledAtAnyStepLeavesNothingOfRootsOnceItStartsAgain)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another user";
    const QString user = env().base() + QStringLiteral("/user");
    const auto setUp = [&] {
        QDir(user).removeRecursively();
        TreeBuilder mine(user);
        for (const QString &path : {mine.dir(QStringLiteral(".")), mine.file(QStringLiteral("item"), "the user's item"),
                                    mine.file(QStringLiteral("old"), "the old destination")})
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
    };
    const struct {
        const char *name;
        QString destination;
        bool moves;
    } rows[] = {
        {"a copy into folders it makes", QStringLiteral("new/deeper/copy"), false},
        {"a copy onto a file", QStringLiteral("old"), false},
        {"a move into folders it makes", QStringLiteral("new/deeper/moved"), true},
        {"a move onto a file", QStringLiteral("old"), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto operation = [&] {
            const QString from = user + QStringLiteral("/item"), to = user + QLatin1Char('/') + row.destination;
            return row.moves ? LUNFileOperations::moveItem(from, to) : LUNFileOperations::copyItem(from, to);
        };
        setUp();
        const QMap<QString, QByteArray> before = tw::test::filesBelow(user);
        ASSERT_FALSE(operation());
        const QMap<QString, QByteArray> after = tw::test::filesBelow(user);
        int step = 1;
        for (std::string where;; ++step) {
            setUp();
            ASSERT_TRUE(LUNCopyJournal::entries().isEmpty());
            const QMap<QString, File> started = filesWithInodesBelow(user);
            if (!killedAtStep(step, operation, where))
                break;
            SCOPED_TRACE("killed at step " + std::to_string(step) + ": " + where);
            LUNFileWalks::removeStagingLeftovers();
            EXPECT_EQ(rootsOrStagingBelow(user), "");
            EXPECT_TRUE(LUNCopyJournal::entries().isEmpty());
            const QMap<QString, File> now = filesWithInodesBelow(user);
            const QMap<QString, QByteArray> contents = tw::test::filesBelow(user);
            if (contents == before) {
                EXPECT_EQ(now, started) << "the files are not the ones the operation started with";
            } else {
                ASSERT_EQ(contents, after) << "neither as before nor as after";
                // The moved item itself, or a copy beside the untouched item.
                const File item = started.value(QStringLiteral("item"));
                if (row.moves)
                    EXPECT_EQ(now.value(row.destination), item);
                else
                    EXPECT_EQ(now.value(QStringLiteral("item")), item);
            }
        }
        EXPECT_GT(step, 4) << "the operation took fewer steps than expected";
    }
}

// A journal entry whose folder lies on a user's mount that stopped answering
// (a FUSE file system mounted for every user): the helper started again
// listens and answers root while its sweep waits on that mount.
TEST_F(CopyJournalTest, AnEntryOnAMountThatDoesNotAnswerHoldsUpNeitherTheListenerNorRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const QByteArray mountPoint = QFile::encodeName(env().base() + QStringLiteral("/users-volume"));
    ASSERT_EQ(::mkdir(mountPoint.constData(), 0755), 0);
    const QString socketPath = env().rootPath(QStringLiteral("var/run/") + LUNHelperProtocol::kServiceName);

    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        tw::test::ServingFuseMount mount;
        mount.addFile("destination/other", "a user's file", kOtherUser, 0644);
        if (!mount.mount(mountPoint))
            return std::nullopt;
        const QByteArray folder = mountPoint + "/destination";
        struct stat holder {};
        if (::stat(folder.constData(), &holder) != 0)
            return QStringList{QStringLiteral("the mount does not serve its folder")};
        LUNCopyJournal::Entry entry;
        entry.folder = folder;
        entry.device = holder.st_dev;
        entry.inode = holder.st_ino;
        entry.name = ".item.tidewell-k3x9q2";
        if (!LUNCopyJournal::begin(entry))
            return QStringList{QStringLiteral("the entry was not journalled")};
        mount.fallSilent();

        // The helper never reaches the machine's system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(env().base()) + "/no-system-bus");
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::execl(TIDEWELL_HELPER_PATH, TIDEWELL_HELPER_PATH, nullptr);
            ::_exit(127);
        }
        QStringList failures;
        const auto listening = [&] {
            const int fd = tw::test::connectRaw(QFile::encodeName(socketPath));
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        if (!QTest::qWaitFor(listening, 30000)) {
            failures.append(QStringLiteral("the helper does not listen"));
        } else {
            LUNXPCServer root(LUNHelperProtocol::kServiceName, false, socketPath);
            bool answered = false;
            root.sendMessage(LUNHelperProtocol::requestDictionary(LUNHelperProtocol::kPrivilegedTaskRequestType,
                                                                  LUNHelperProtocol::kStateForTaskSelector,
                                                                  {QStringLiteral("/x")}),
                             [&](const tw::OptionalError &error, const QVariantMap &) { answered = !error; });
            if (!QTest::qWaitFor([&] { return answered; }, 20000))
                failures.append(QStringLiteral("root's request was not answered"));
            else if (!mount.isSilent())
                failures.append(QStringLiteral("root was answered only once the mount ended"));
            if (!QTest::qWaitFor([&] { return mount.heardWhileSilent(FUSE_LOOKUP) + mount.heardWhileSilent(FUSE_GETATTR) > 0; },
                                 20000))
                failures.append(QStringLiteral("the sweep never looked at the entry's folder"));
        }
        // Everything waiting on the mount fails at once; then the helper goes.
        mount.abort();
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
        LUNCopyJournal::end(entry);
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}
