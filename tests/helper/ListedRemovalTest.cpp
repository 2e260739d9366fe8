// A removal or move that carries what a list showed takes only that: through
// the real helper, each way what stands at a listed path can differ from
// what was listed is kept, byte for byte, with its reason, and a mounted
// volume inside a checked folder is neither removed nor moved into a restore
// point, with or without the listing.
#include "DiskSnapshot.h"
#include "HelperFixture.h"

#include "FileSystemHelper/Components/ServerComponents/LUNFileOperations.h"
#include "Platform/Foundation/FolderListing.h"
#include "Platform/Foundation/ListedEntry.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <cstring>
#include <unistd.h>

using namespace LUNHelperProtocol;
using tw::test::HelperProcessTest;
using tw::test::HelperReply;
using tw::test::TreeBuilder;
using tw::test::diskEntry;
using tw::test::diskSnapshot;

namespace {

// Set in the copy of a test that runs in a mount namespace of its own.
constexpr char kInOwnNamespace[] = "TIDEWELL_LISTED_REMOVAL_NAMESPACE";

// Replaces `path` by a new file of `bytes` (another inode), as a program
// saving a new version does.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    const QString next = path + QStringLiteral(".new");
    QFile file(next);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
}

// Entries made before a scan begins must not share its clock tick.
qint64 scanStartAfterFixture()
{
    QThread::msleep(30);
    return tw::scanStartNow();
}

// How an entry the scan's listing does not hold is named: where the file
// system keeps birth times, by its own ("moved in since the scan" for one
// made before the scan), else as not in the list. The rows' entries are all
// made before their scan.
QString notInTheList(const QString &entry)
{
    static const bool birthTimes = [] {
        std::optional<qint64> born;
        tw::EntryIdentity::at(AT_FDCWD, QFile::encodeName(QDir::tempPath()).constData(), born);
        return born.has_value();
    }();
    return entry + QStringLiteral(": ")
        + tw::verdictReason(birthTimes ? tw::EntryVerdict::MovedIn : tw::EntryVerdict::NotListed);
}

QStringList reasonsOf(const tw::RemovalOutcome &outcome, const QString &base)
{
    QStringList reasons;
    for (const tw::RemovalOutcome::Kept &kept : outcome.kept)
        reasons.append(kept.path.mid(base.size() + 1) + QStringLiteral(": ") + tw::verdictReason(kept.reason));
    reasons.sort();
    return reasons;
}

} // namespace

class ListedRemovalTest : public HelperProcessTest {
protected:
    QString restorePoint()
    {
        return env().home() + QStringLiteral("/Library/Application Support/Tidewell/Backups/2026-01-02 03:04:05 +0000");
    }

    // Where a restore point keeps `path` (the first item of the point).
    QString inRestorePoint(const QString &path) { return restorePoint() + QStringLiteral("/1") + path; }

    HelperReply removeListed(const tw::ListedEntry &listed)
    {
        return call(kFileManagerRequestType, kRemoveItemSelector, {url(listed.path), listed.toMap()});
    }

    HelperReply moveListed(const tw::ListedEntry &listed)
    {
        QDir().mkpath(restorePoint());
        return call(kFileManagerRequestType, kMoveItemSelector,
                    {url(listed.path), url(inRestorePoint(listed.path)), listed.toMap()});
    }

    static tw::RemovalOutcome outcomeOf(const HelperReply &reply)
    {
        const auto outcome = tw::RemovalOutcome::fromReply(reply.userInfo);
        EXPECT_TRUE(outcome) << "the reply says nothing of what went and what stayed";
        return outcome.value_or(tw::RemovalOutcome{});
    }
};

// Each row: a listed item, what happens to it after the scan, and what the
// removal (and the move into a restore point) must keep, with its reason.
TEST_F(ListedRemovalTest, WhatChangedSinceTheScanStaysWithItsReason)
{
    struct Row {
        const char *name;
        const char *item; // the listed entry, inside the row's folder
        std::function<void(TreeBuilder &)> before;
        std::function<void(TreeBuilder &)> after;
        QStringList stays;    // what must stand unchanged after the removal
        QStringList goes;     // what must be gone
        bool refused;         // the listed item stays whole (an error says why)
        QStringList reasons;  // what the outcome names, relative to the row's folder
        qint64 goneBytes = -1; // what a removal counts as gone, when the row says
    } rows[] = {
        {"an entry made after the scan inside a listed folder", "junk",
         [](TreeBuilder &t) {
             t.file(QStringLiteral("junk/old.tmp"), QByteArray(28, 'o'));
             t.file(QStringLiteral("junk/sub/older.tmp"), "listed");
         },
         [](TreeBuilder &t) { t.file(QStringLiteral("junk/sub/new.txt"), "written after the scan"); },
         {QStringLiteral("junk/sub/new.txt")}, {QStringLiteral("junk/old.tmp"), QStringLiteral("junk/sub/older.tmp")},
         false, {QStringLiteral("junk/sub/new.txt: made since the scan")}},
        {"a file in a listed folder rewritten in place", "cache",
         [](TreeBuilder &t) {
             t.file(QStringLiteral("cache/a.bin"), "aaaa");
             t.file(QStringLiteral("cache/b.bin"), "bbbb");
         },
         [](TreeBuilder &t) {
             QFile f(t.path(QStringLiteral("cache/a.bin")));
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("more");
         },
         {QStringLiteral("cache/a.bin")}, {QStringLiteral("cache/b.bin")}, false,
         {QStringLiteral("cache/a.bin: changed since the scan")}},
        {"a file replaced by a new version", "a1.zip",
         [](TreeBuilder &t) { t.fileOfSize(QStringLiteral("a1.zip"), 300000); },
         [](TreeBuilder &t) { replaceFile(t.path(QStringLiteral("a1.zip")), QByteArray(500000, 'n')); },
         {QStringLiteral("a1.zip")}, {}, true, {QStringLiteral("a1.zip: changed since the scan")}},
        {"a file replaced by a folder of documents", "a2.zip",
         [](TreeBuilder &t) { t.fileOfSize(QStringLiteral("a2.zip"), 301000); },
         [](TreeBuilder &t) {
             QFile::remove(t.path(QStringLiteral("a2.zip")));
             t.file(QStringLiteral("a2.zip/letter.doc"), "dear");
             t.file(QStringLiteral("a2.zip/notes.txt"), "notes");
         },
         {QStringLiteral("a2.zip/letter.doc"), QStringLiteral("a2.zip/notes.txt")}, {}, true,
         {QStringLiteral("a2.zip: changed since the scan")}},
        {"a file turned link", "victim.txt",
         [](TreeBuilder &t) {
             t.fileOfSize(QStringLiteral("victim.txt"), 33000);
             t.file(QStringLiteral("elsewhere/precious.txt"), "precious");
         },
         [](TreeBuilder &t) {
             QFile::remove(t.path(QStringLiteral("victim.txt")));
             t.symlink(QStringLiteral("victim.txt"), t.path(QStringLiteral("elsewhere/precious.txt")));
         },
         {QStringLiteral("victim.txt"), QStringLiteral("elsewhere/precious.txt")}, {}, true,
         {QStringLiteral("victim.txt: is a link now")}},
        {"a folder with old files moved into a listed folder", "temp",
         [](TreeBuilder &t) {
             t.file(QStringLiteral("temp/old.tmp"), "listed");
             t.file(QStringLiteral("elsewhere/report/draft.doc"), "a document written long before the scan");
             t.file(QStringLiteral("elsewhere/report/notes.doc"), "another one");
         },
         [](TreeBuilder &t) {
             ASSERT_TRUE(QDir().rename(t.path(QStringLiteral("elsewhere/report")), t.path(QStringLiteral("temp/report"))));
         },
         {QStringLiteral("temp/report/draft.doc"), QStringLiteral("temp/report/notes.doc")},
         {QStringLiteral("temp/old.tmp")}, false, {notInTheList(QStringLiteral("temp/report"))}},
        {"a listed folder emptied and given old files of the user's", "caches",
         [](TreeBuilder &t) {
             t.file(QStringLiteral("caches/com.example.App/cache.db"), "listed");
             t.file(QStringLiteral("caches/com.example.Other/more.db"), "listed");
             t.file(QStringLiteral("elsewhere/photos/beach.jpg"), "a photo taken long before the scan");
         },
         [](TreeBuilder &t) {
             ASSERT_TRUE(QFile::remove(t.path(QStringLiteral("caches/com.example.App/cache.db"))));
             ASSERT_TRUE(QDir().rename(t.path(QStringLiteral("elsewhere/photos/beach.jpg")),
                                       t.path(QStringLiteral("caches/com.example.App/beach.jpg"))));
         },
         {QStringLiteral("caches/com.example.App/beach.jpg")}, {QStringLiteral("caches/com.example.Other")}, false,
         {notInTheList(QStringLiteral("caches/com.example.App/beach.jpg"))}},
        {"an untouched folder goes whole", "tree",
         [](TreeBuilder &t) { t.file(QStringLiteral("tree/deep/report.doc"), "report"); },
         [](TreeBuilder &) {}, {}, {QStringLiteral("tree")}, false, {}},
        // A file that keeps a name outside frees nothing: it is not counted
        // as gone; one whose names both go is counted once.
        {"files with other names in a listed folder", "linked",
         [](TreeBuilder &t) {
             t.file(QStringLiteral("linked/shared.bin"), QByteArray(100, 's'));
             t.hardlink(QStringLiteral("elsewhere/shared.bin"), QStringLiteral("linked/shared.bin"));
             t.file(QStringLiteral("linked/pair-a.bin"), QByteArray(20, 'p'));
             t.hardlink(QStringLiteral("linked/pair-b.bin"), QStringLiteral("linked/pair-a.bin"));
             t.file(QStringLiteral("linked/own.bin"), QByteArray(3, 'o'));
         },
         [](TreeBuilder &t) { t.file(QStringLiteral("linked/new.txt"), "written after the scan"); },
         {QStringLiteral("linked/new.txt"), QStringLiteral("elsewhere/shared.bin")},
         {QStringLiteral("linked/shared.bin"), QStringLiteral("linked/pair-a.bin"), QStringLiteral("linked/pair-b.bin"),
          QStringLiteral("linked/own.bin")},
         false, {QStringLiteral("linked/new.txt: made since the scan")}, 23},
    };
    for (const bool move : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (move ? " (moved into a restore point)" : " (removed)"));
            TreeBuilder tree(env().base() + (move ? QStringLiteral("/moved/") : QStringLiteral("/removed/"))
                             + QString::fromUtf8(row.name).replace(QLatin1Char(' '), QLatin1Char('-')));
            row.before(tree);
            const qint64 scanStarted = scanStartAfterFixture();
            const auto listed = tw::ListedEntry::observe(tree.path(QString::fromUtf8(row.item)), scanStarted);
            ASSERT_TRUE(listed);
            row.after(tree);
            const auto before = diskSnapshot(tree.base());
            std::map<QString, std::string> staying;
            for (const QString &path : row.stays)
                staying[path] = diskEntry(tree.path(path));

            const HelperReply reply = move ? moveListed(*listed) : removeListed(*listed);
            ASSERT_TRUE(reply.replied);
            const tw::RemovalOutcome outcome = outcomeOf(reply);
            // A move takes nothing of a folder that holds what stays: the
            // whole folder is kept, naming what keeps it.
            const bool keptWhole = row.refused || (move && !row.reasons.isEmpty());
            EXPECT_EQ(bool(reply.error), keptWhole) << (reply.error ? qPrintable(reply.error->localizedDescription) : "");
            EXPECT_EQ(outcome.refused, keptWhole);
            EXPECT_EQ(reasonsOf(outcome, tree.base()), row.reasons);
            if (keptWhole) {
                EXPECT_EQ(diskSnapshot(tree.base()), before);
                // Nothing of it in the restore point, not even a folder for it.
                EXPECT_EQ(diskEntry(inRestorePoint(tree.base())), "missing");
                continue;
            }
            if (!move && row.goneBytes >= 0)
                EXPECT_EQ(outcome.removedBytes, quint64(row.goneBytes));
            for (const auto &[path, entry] : staying)
                EXPECT_EQ(diskEntry(tree.path(path)), entry) << qPrintable(path);
            for (const QString &path : row.goes) {
                EXPECT_EQ(diskEntry(tree.path(path)), "missing") << qPrintable(path);
                if (move)
                    EXPECT_NE(diskEntry(inRestorePoint(tree.path(path))), "missing") << qPrintable(path);
            }
        }
    }
}

// A checked folder holding a memory volume and a bind mount, mounted in the
// helper's own mount namespace (seen here through /proc/<helper>/root): a
// removal takes the folder's own files and leaves both mounts, with their
// folders; a move into a restore point leaves the folder whole, listed or
// not. Nothing on either volume is touched.
TEST_F(ListedRemovalTest, AMountInsideACheckedFolderIsNeverTakenNorMoved)
{
    TreeBuilder tree(env().base() + QStringLiteral("/mounts"));
    for (const QString &folder : {QStringLiteral("removed"), QStringLiteral("moved")}) {
        tree.file(folder + QStringLiteral("/checked/own.txt"), "the folder's own file");
        tree.dir(folder + QStringLiteral("/checked/volume"));
        tree.dir(folder + QStringLiteral("/checked/deeper/bound"));
    }
    tree.file(QStringLiteral("source/kept.txt"), "reached through a bind mount");
    QList<QPair<QByteArray, QByteArray>> mounts;
    for (const QString &folder : {QStringLiteral("removed"), QStringLiteral("moved")}) {
        mounts.append({QByteArray(), QFile::encodeName(tree.path(folder + QStringLiteral("/checked/volume")))});
        mounts.append({QFile::encodeName(tree.path(QStringLiteral("source"))),
                       QFile::encodeName(tree.path(folder + QStringLiteral("/checked/deeper/bound")))});
    }
    const tw::test::NamespaceRun probe = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        if (::mount("tidewell-test", QFile::encodeName(tree.path(QStringLiteral("source"))).constData(), "tmpfs", 0,
                    "mode=0755") != 0)
            return std::nullopt;
        return QStringList{};
    });
    if (!probe.ran)
        GTEST_SKIP() << "this machine cannot mount in a mount namespace of a test's own";
    stopHelper();
    m_helperChildSetup = [mounts] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(97);
        for (const auto &[source, target] : mounts) {
            const bool made = source.isEmpty()
                ? ::mount("tidewell-test", target.constData(), "tmpfs", 0, "mode=0755") == 0
                : ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (!made)
                ::_exit(97);
        }
    };
    startHelper();
    const QString inHelper = QStringLiteral("/proc/%1/root").arg(m_helper->processId());
    for (const QString &folder : {QStringLiteral("removed"), QStringLiteral("moved")}) {
        QFile volumeFile(inHelper + tree.path(folder + QStringLiteral("/checked/volume/song.bin")));
        ASSERT_TRUE(volumeFile.open(QIODevice::WriteOnly));
        volumeFile.write(QByteArray(91000, 's'));
    }
    const auto volumes = [&] {
        return std::make_pair(diskSnapshot(inHelper + tree.path(QStringLiteral("removed/checked/volume"))),
                              diskSnapshot(inHelper + tree.path(QStringLiteral("moved/checked/volume"))));
    };
    const auto volumesBefore = volumes();
    const auto sourceBefore = diskSnapshot(tree.path(QStringLiteral("source")));
    const qint64 scanStarted = scanStartAfterFixture();

    const QString removedFolder = tree.path(QStringLiteral("removed/checked"));
    const auto removal = removeListed(*tw::ListedEntry::observe(removedFolder, scanStarted));
    EXPECT_FALSE(removal.error) << qPrintable(removal.error->localizedDescription);
    EXPECT_EQ(reasonsOf(outcomeOf(removal), removedFolder),
              (QStringList{QStringLiteral("deeper/bound: holds another volume"),
                           QStringLiteral("volume: holds another volume")}));
    EXPECT_EQ(diskEntry(inHelper + removedFolder + QStringLiteral("/own.txt")), "missing");

    const QString movedFolder = tree.path(QStringLiteral("moved/checked"));
    const auto folderBefore = diskSnapshot(inHelper + movedFolder);
    const auto listedMove = moveListed(*tw::ListedEntry::observe(movedFolder, scanStarted));
    ASSERT_TRUE(listedMove.error);
    EXPECT_TRUE(outcomeOf(listedMove).refused);
    const auto plainMove =
        call(kFileManagerRequestType, kMoveItemSelector, {url(movedFolder), url(inRestorePoint(movedFolder))});
    ASSERT_TRUE(plainMove.error);
    EXPECT_TRUE(plainMove.error->localizedDescription.contains(QStringLiteral("does not say what the list showed")))
        << qPrintable(plainMove.error->localizedDescription);
    EXPECT_EQ(diskSnapshot(inHelper + movedFolder), folderBefore);
    EXPECT_EQ(diskEntry(inHelper + inRestorePoint(movedFolder)), "missing");

    EXPECT_EQ(volumes(), volumesBefore);
    EXPECT_EQ(diskSnapshot(tree.path(QStringLiteral("source"))), sourceBefore);
}

// Every request that would remove, move into a restore point or shred an item
// must say what the list showed of it, a folder's what was seen inside: one
// that does not is refused before anything is touched, whichever tool forgot.
TEST_F(ListedRemovalTest, ARequestWithoutItsListingIsRefusedAndTouchesNothing)
{
    TreeBuilder tree(env().base() + QStringLiteral("/unlisted"));
    tree.file(QStringLiteral("file.txt"), "a file");
    tree.file(QStringLiteral("folder/inside.txt"), "in a folder");
    const auto before = diskSnapshot(tree.base());
    const QString file = tree.path(QStringLiteral("file.txt")), folder = tree.path(QStringLiteral("folder"));
    // A folder's entry without what the scan saw inside it.
    tw::ListedEntry folderAlone = *tw::ListedEntry::observe(folder, tw::scanStartNow());
    folderAlone.inside.reset();
    QDir().mkpath(restorePoint());
    // The file, spelt through the restore points folder: judged where it leads.
    const QString throughPoints = env().home()
        + QStringLiteral("/Library/Application Support/Tidewell/Backups/../../../../../unlisted/file.txt");
    const struct {
        const char *name;
        QString target;
        QString selector;
        QVariantList arguments;
    } rows[] = {
        {"a removal without a listing", kFileManagerRequestType, kRemoveItemSelector, {url(file)}},
        {"a removal of a folder listed without what was inside", kFileManagerRequestType, kRemoveItemSelector,
         {url(folder), folderAlone.toMap()}},
        {"a move into a restore point without a listing", kFileManagerRequestType, kMoveItemSelector,
         {url(file), url(inRestorePoint(file))}},
        {"a removal without a listing, spelt through the restore points", kFileManagerRequestType,
         kRemoveItemSelector, {url(throughPoints)}},
        {"a move without a listing, spelt through the restore points", kFileManagerRequestType, kMoveItemSelector,
         {url(throughPoints), url(inRestorePoint(file))}},
        {"a move of a folder listed without what was inside", kFileManagerRequestType, kMoveItemSelector,
         {url(folder), url(inRestorePoint(folder)), folderAlone.toMap()}},
        {"a shred without a listing", kSecureRemoverRequestType, kSecureRemoveSelector, {folder, 0}},
        {"a shred of a folder listed without what was inside", kSecureRemoverRequestType, kSecureRemoveSelector,
         {folder, 0, folderAlone.toMap()}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const HelperReply reply = call(row.target, row.selector, row.arguments);
        ASSERT_TRUE(reply.replied);
        ASSERT_TRUE(reply.error);
        EXPECT_TRUE(reply.error->localizedDescription.contains(QStringLiteral("does not say what the list showed")))
            << qPrintable(reply.error->localizedDescription);
        EXPECT_EQ(diskSnapshot(tree.base()), before);
        EXPECT_EQ(diskEntry(inRestorePoint(file)), "missing");
        EXPECT_EQ(diskEntry(inRestorePoint(folder)), "missing");
    }
}

// A folder of 70,000 entries: what the scan listed of it (16 bytes an entry)
// is more than a megabyte, and the request carrying it is read whole, so the
// folder goes.
TEST_F(ListedRemovalTest, AFolderListedWithSeventyThousandEntriesGoes)
{
    const QString folder = TreeBuilder(env().base()).dir(QStringLiteral("large"));
    for (int sub = 0; sub < 70; ++sub) {
        const QByteArray inside = QFile::encodeName(folder) + "/" + QByteArray::number(sub);
        ASSERT_EQ(::mkdir(inside.constData(), 0755), 0);
        for (int n = 0; n < 1000; ++n) {
            const int fd = ::open((inside + "/" + QByteArray::number(n)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    const tw::ListedEntry listed = *tw::ListedEntry::observe(folder, tw::scanStartNow());
    ASSERT_GT(listed.toMap().value(QStringLiteral("inside")).toByteArray().size(), 1024 * 1024);
    const HelperReply reply = call(kFileManagerRequestType, kRemoveItemSelector, {url(folder), listed.toMap()}, 120000);
    ASSERT_TRUE(reply.replied) << "no answer: the helper closed the connection";
    EXPECT_FALSE(reply.error) << qPrintable(reply.error->localizedDescription);
    EXPECT_EQ(diskEntry(folder), "missing");
}

// A listing of a million entries (16 MiB, the most a request carries: the
// folder's own entries and as many of others, as a scan of a larger folder
// lists them) is read whole from the served peer, and the folder goes. A
// larger one is never sent: the error says the folder is too large to
// remove in one step and that nothing was touched.
TEST_F(ListedRemovalTest, AListingOfAMillionEntriesIsReadAndALargerOneRefusedUntouched)
{
    const QString folder = TreeBuilder(env().base()).dir(QStringLiteral("large"));
    TreeBuilder inside(folder);
    inside.file(QStringLiteral("a.txt"), "a");
    inside.file(QStringLiteral("sub/b.txt"), "b");
    const tw::ListedEntry observed = *tw::ListedEntry::observe(folder, tw::scanStartNow());
    const auto listedWith = [&](qsizetype count) {
        tw::FolderListing::Builder builder;
        for (const QString &entry : {QStringLiteral("a.txt"), QStringLiteral("sub"), QStringLiteral("sub/b.txt")})
            builder.add(*tw::EntryIdentity::ofPath(folder + QLatin1Char('/') + entry));
        tw::EntryIdentity other = observed.identity;
        other.type = S_IFREG;
        for (quint64 n = 1; builder.count() < count; ++n) {
            other.inode = (quint64(1) << 48) + n;
            builder.add(other);
        }
        tw::ListedEntry listed = observed;
        listed.inside = builder.finish();
        return listed;
    };
    const std::map<std::string, std::string> before = diskSnapshot(folder);

    tw::Error error;
    EXPECT_TRUE(LUNHelperProtocol::requestDictionary(kFileManagerRequestType, kRemoveItemSelector,
                                                     {url(folder), listedWith(1'100'000).toMap()}, &error)
                    .isEmpty());
    EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("too large to remove in one step")))
        << qPrintable(error.localizedDescription);
    EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("nothing was touched")));
    EXPECT_EQ(diskSnapshot(folder), before);

    const HelperReply reply =
        call(kFileManagerRequestType, kRemoveItemSelector, {url(folder), listedWith(1'000'000).toMap()}, 120000);
    ASSERT_TRUE(reply.replied) << "no answer: the helper closed the connection";
    EXPECT_FALSE(reply.error) << qPrintable(reply.error->localizedDescription);
    EXPECT_EQ(diskEntry(folder), "missing")
        << qPrintable(reasonsOf(outcomeOf(reply), folder).join(QStringLiteral(", ")));
}

// On a volume that keeps no status-change time of its own (it reports the
// modification time, which a copy keeps and a program may set), and on one
// whose clock runs behind, an entry's times say nothing of when it came: a
// file copied in with its times kept, and one written right after the scan
// with a time before it, stay, since the scan's listing does not hold them.
TEST_F(ListedRemovalTest, OnAVolumeWithoutTheKernelsTimesTheListingAloneDecides)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        const tw::test::NamespaceRun probe = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
            tw::test::ServingFuseMount volume;
            if (!volume.mount(QFile::encodeName(TreeBuilder(env().base() + QStringLiteral("/probe")).dir(QStringLiteral("v")))))
                return std::nullopt;
            return QStringList{};
        });
        if (!probe.ran)
            GTEST_SKIP() << "this machine cannot mount a FUSE file system in a mount namespace of a test's own";
        tw::test::rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    TreeBuilder tree(env().base() + QStringLiteral("/fuse"));
    const QByteArray at = QFile::encodeName(tree.dir(QStringLiteral("volume")));
    const qint64 now = ::time(nullptr);
    tw::test::ServingFuseMount volume;
    volume.addFile("listed/old.tmp", "listed by the scan", 0, 0644, {now - 7200, 0});
    volume.addFile("listed/deeper/older.tmp", "listed as well", 0, 0644, {now - 7200, 0});
    ASSERT_TRUE(volume.mount(at));
    const QString listedFolder = QFile::decodeName(at) + QStringLiteral("/listed");
    const auto listed = tw::ListedEntry::observe(listedFolder, tw::scanStartNow());
    ASSERT_TRUE(listed);
    // After the scan: a document copied in with its times kept (an hour
    // before the scan), and one written now by a machine whose clock runs
    // five seconds behind.
    volume.addFile("listed/copied.doc", "a copy of the user's document", 0, 0644, {now - 3600, 0});
    volume.addFile("listed/deeper/written.doc", "written after the scan", 0, 0644, {now - 5, 0});

    const HelperReply reply = removeListed(*listed);
    ASSERT_TRUE(reply.replied);
    EXPECT_FALSE(reply.error) << qPrintable(reply.error->localizedDescription);
    EXPECT_EQ(reasonsOf(outcomeOf(reply), listedFolder),
              (QStringList{QStringLiteral("copied.doc: not in the list"),
                           QStringLiteral("deeper/written.doc: not in the list")}));
    EXPECT_EQ(diskEntry(listedFolder + QStringLiteral("/old.tmp")), "missing");
    EXPECT_EQ(diskEntry(listedFolder + QStringLiteral("/deeper/older.tmp")), "missing");
    QFile copied(listedFolder + QStringLiteral("/copied.doc"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("a copy of the user's document"));
    EXPECT_NE(diskEntry(listedFolder + QStringLiteral("/deeper/written.doc")), "missing");
    volume.abort();
}

// A volume mounted inside a folder between the look through it and its move
// into a restore point travels with the folder's rename: the move puts the
// folder back, volume and all, and it stays whole, naming why.
TEST_F(ListedRemovalTest, AVolumeMountedInsideWhileTheFolderMovesDoesNotTravel)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (!tw::test::canUseMountNamespaces())
            GTEST_SKIP() << "this machine gives no test a mount namespace of its own";
        tw::test::rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    TreeBuilder tree(env().base() + QStringLiteral("/moving"));
    tree.file(QStringLiteral("cache/entry.db"), "listed");
    const QString volume = tree.dir(QStringLiteral("cache/volume"));
    const QString folder = tree.path(QStringLiteral("cache"));
    const QString destination = tree.dir(QStringLiteral("point")) + QStringLiteral("/cache");
    const auto listed = tw::ListedEntry::observe(folder, tw::scanStartNow());
    ASSERT_TRUE(listed);
    bool mounted = false;
    LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &name) {
        // Right after the look through the folder, before its rename.
        if (!mounted && std::strcmp(step, "checked") == 0 && name == "cache")
            mounted = ::mount("tidewell-test", QFile::encodeName(volume).constData(), "tmpfs", 0, "mode=0755") == 0;
    });
    tw::RemovalOutcome outcome;
    const tw::OptionalError error =
        LUNFileOperations::moveItem(QFile::encodeName(folder), QFile::encodeName(destination), &*listed, &outcome);
    LUNFileOperations::setStepHook({});
    ASSERT_TRUE(mounted);
    ASSERT_TRUE(error);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(reasonsOf(outcome, tree.base()), QStringList{QStringLiteral("cache: holds another volume")});
    EXPECT_EQ(diskEntry(destination), "missing");
    EXPECT_NE(diskEntry(folder + QStringLiteral("/entry.db")), "missing");
    struct statfs where {};
    ASSERT_EQ(::statfs(QFile::encodeName(volume).constData(), &where), 0);
    EXPECT_EQ(where.f_type, TMPFS_MAGIC) << "the volume no longer lies inside the folder";
    ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}
