// A removal or move that carries what a list showed takes only that: through
// the real helper, each way what stands at a listed path can differ from
// what was listed is kept, byte for byte, with its reason, and a mounted
// volume inside a checked folder is neither removed nor moved into a restore
// point, with or without the listing.
#include "DiskSnapshot.h"
#include "HelperFixture.h"

#include "Platform/Foundation/ListedEntry.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace LUNHelperProtocol;
using tw::test::HelperProcessTest;
using tw::test::HelperReply;
using tw::test::TreeBuilder;
using tw::test::diskEntry;
using tw::test::diskSnapshot;

namespace {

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
    EXPECT_TRUE(plainMove.error->localizedDescription.contains(QStringLiteral("holds another volume")))
        << qPrintable(plainMove.error->localizedDescription);
    EXPECT_EQ(diskSnapshot(inHelper + movedFolder), folderBefore);
    EXPECT_EQ(diskEntry(inHelper + inRestorePoint(movedFolder)), "missing");

    EXPECT_EQ(volumes(), volumesBefore);
    EXPECT_EQ(diskSnapshot(tree.path(QStringLiteral("source"))), sourceBefore);
}
