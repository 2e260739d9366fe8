// The helper trusts its own records, not the user's: restores go only where
// it recorded; copies cut short by a kill leave nothing once it starts again;
// idle connections never lock a fresh client out. Against the real helper
// program on a temporary root.
#include "DiskSnapshot.h"
#include "HelperFixture.h"
#include "RawPeer.h"

#include "LUNCopyJournal.h"
#include "LUNFileOperations.h"
#include "LUNHelperStateFolder.h"
#include "LUNRestoreRecords.h"
#include "tests/support/TreeBuilder.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/OpenGate.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LUNHelperProtocol;
using tw::test::HelperProcessTest;
using tw::test::TreeBuilder;
using tw::test::readAll;

namespace {

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

void chownTo(const QString &path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

struct stat statusOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// Rewrites every restore record the helper keeps, as `edit` says.
void editRecords(const std::function<void(QVariantMap &)> &edit)
{
    QDirIterator records(LUNHelperStateFolder::filePath(QStringLiteral("RestoreRecords")), {QStringLiteral("*.plist")},
                         QDir::Files, QDirIterator::Subdirectories);
    while (records.hasNext()) {
        const QString file = records.next();
        QVariantMap record = tw::readPropertyListFile(file).toMap();
        edit(record);
        ASSERT_TRUE(tw::writePropertyListFile(file, record, tw::PropertyListFormat::Binary));
    }
}

} // namespace

class RestoreRecordsTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        m_point = env().home() + QStringLiteral("/Library/Application Support/Tidewell/Backups/2026-01-02 03:04:05 +0000");
        QDir().mkpath(m_point);
    }

    // Into a restore point with what a list showed of the item, as the
    // tools move; out of one (a restore) without, as File Backups does.
    tw::OptionalError move(const QString &from, const QString &to)
    {
        QVariantList arguments{url(from), url(to)};
        if (!from.startsWith(m_point))
            arguments.append(listing(from));
        return call(kFileManagerRequestType, kMoveItemSelector, arguments).error;
    }

    // What the helper would have recorded for an item of the point.
    QString backupOf(int number, const QString &original) const
    {
        return m_point + QLatin1Char('/') + QString::number(number) + original;
    }

    QString m_point;
};

// The index is the user's to edit: whatever destination it names, an item
// goes back only to where the helper took it from.
TEST_F(RestoreRecordsTest, AnEditedIndexCannotSendAnItemAnywhereElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: its restore points belong to other users";
    TreeBuilder home(env().home());
    TreeBuilder root(env().root());
    const QString original = home.file(QStringLiteral("Documents/notes.txt"), "notes");
    chownTo(original, kUser);
    const QString backup = backupOf(1, original);
    ASSERT_FALSE(move(original, backup));
    ASSERT_TRUE(LUNRestoreRecords::recordFor(QFile::encodeName(backup)));

    const QString rootFolder = root.dir(QStringLiteral("root"));
    ::chmod(QFile::encodeName(rootFolder).constData(), 0700);
    const QString otherHome = TreeBuilder(env().base()).dir(QStringLiteral("home/other"));
    chownTo(otherHome, kOtherUser);
    const QString opt = root.dir(QStringLiteral("opt"));
    for (const QString &target : {rootFolder + QStringLiteral("/.profile-rt"), otherHome + QStringLiteral("/.bashrc"),
                                  opt + QStringLiteral("/tool"), home.path(QStringLiteral("Documents/elsewhere.txt"))}) {
        SCOPED_TRACE(target.toStdString());
        const auto error = move(backup, target);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->localizedDescription.startsWith(kDamagedRestorePointPrefix))
            << qPrintable(error->localizedDescription);
        EXPECT_FALSE(QFileInfo::exists(target));
        // A copy out of the point is held to the same record.
        EXPECT_TRUE(call(kFileManagerRequestType, kCopyItemSelector, {url(backup), url(target)}).error);
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_EQ(readAll(backup), QByteArray("notes"));

    // The recorded destination, into a folder that is gone or is a link: refused too.
    const QString documents = home.path(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().rename(documents, documents + QStringLiteral(".moved")));
    EXPECT_TRUE(move(backup, original));
    EXPECT_FALSE(QFileInfo::exists(documents));
    home.symlink(QStringLiteral("Documents"), documents + QStringLiteral(".moved"));
    EXPECT_TRUE(move(backup, original));
    ASSERT_TRUE(QFile::remove(documents));
    ASSERT_TRUE(QDir().rename(documents + QStringLiteral(".moved"), documents));

    // The item swapped for another under the same name: refused. (Its
    // numbered folder is swapped, so that the item itself is never renamed,
    // which would change it.)
    const QString numbered = m_point + QStringLiteral("/1");
    ASSERT_TRUE(QDir().rename(numbered, numbered + QStringLiteral(".kept")));
    TreeBuilder(QFileInfo(backup).absolutePath()).file(QFileInfo(backup).fileName(), "planted");
    EXPECT_TRUE(move(backup, original));
    ASSERT_TRUE(QDir(numbered).removeRecursively());
    ASSERT_TRUE(QDir().rename(numbered + QStringLiteral(".kept"), numbered));

    // What the helper recorded goes back, and the record goes with it.
    const auto restored = move(backup, original);
    EXPECT_FALSE(restored) << qPrintable(restored->localizedDescription);
    EXPECT_EQ(readAll(original), QByteArray("notes"));
    EXPECT_FALSE(LUNRestoreRecords::recordFor(QFile::encodeName(backup)));
}

// A saved copy goes back only while it is what was set aside. A file written
// in place (one byte, the same size), one written and its modification time
// then set back, one whose mode changed, and a saved folder with a file
// inside written in place, added or removed are damaged: named, and left in
// the point as they are. One left as it was goes back.
TEST_F(RestoreRecordsTest, ASavedCopyGoesBackOnlyWhileItIsWhatWasSetAside)
{
    const auto writeInPlace = [](const QString &file) {
        QFile opened(file);
        ASSERT_TRUE(opened.open(QIODevice::ReadWrite)) << file.toStdString();
        ASSERT_EQ(opened.write("X"), 1);
    };
    struct Row {
        const char *name;
        bool folder;
        std::function<void(const QString &copy)> change;
        bool gained = false; // it only gained entries
    };
    const Row rows[] = {
        {"a file left as it was", false, [](const QString &) {}},
        {"a folder left as it was", true, [](const QString &) {}},
        {"a file, one byte written in place", false, writeInPlace},
        {"a file written in place, its modification time set back", false,
         [&](const QString &copy) {
             const struct stat before = statusOf(copy);
             writeInPlace(copy);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
         }},
        {"a file whose mode changed", false,
         [](const QString &copy) { ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0600), 0); }},
        {"a folder, a file inside written in place", true,
         [&](const QString &copy) { writeInPlace(copy + QStringLiteral("/inner/one.txt")); }},
        {"a folder, a file added inside", true,
         [](const QString &copy) { TreeBuilder(copy).file(QStringLiteral("inner/added.txt"), "added"); }, true},
        {"a folder, a file added inside and one written in place", true,
         [&](const QString &copy) {
             TreeBuilder(copy).file(QStringLiteral("inner/added.txt"), "added");
             writeInPlace(copy + QStringLiteral("/two.txt"));
         }},
        {"a folder, a file inside removed", true,
         [](const QString &copy) { ASSERT_TRUE(QFile::remove(copy + QStringLiteral("/two.txt"))); }},
    };
    TreeBuilder home(env().home());
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ++number;
        const QString original = home.path(QStringLiteral("Documents/item%1").arg(number));
        if (row.folder) {
            TreeBuilder(original).file(QStringLiteral("inner/one.txt"), "one");
            TreeBuilder(original).file(QStringLiteral("two.txt"), "two");
        } else {
            TreeBuilder(QFileInfo(original).absolutePath()).file(QFileInfo(original).fileName(), "as saved");
        }
        const QString backup = backupOf(number, original);
        ASSERT_FALSE(move(original, backup));
        row.change(backup);
        const auto inThePoint = tw::test::diskSnapshot(backup);

        const auto restored = move(backup, original);
        if (number <= 2) {
            EXPECT_FALSE(restored) << qPrintable(restored->localizedDescription);
            EXPECT_TRUE(QFileInfo::exists(original));
            continue;
        }
        if (!restored) {
            ADD_FAILURE() << "a changed copy was restored";
            continue;
        }
        if (row.gained) {
            // Everything it held unchanged: named with what it gained, not damaged.
            EXPECT_EQ(restored->localizedDescription.toStdString(),
                      (kGainedEntriesPrefix + QStringLiteral("“") + backup
                       + QStringLiteral("”: Everything the folder held when it was set aside is unchanged, but it now "
                                        "holds what was not in it: “")
                       + backup + QStringLiteral("/inner/added.txt”. Nothing was restored, and the folder stays whole in "
                                                 "its restore point."))
                          .toStdString());
        } else {
            EXPECT_EQ(restored->localizedDescription.toStdString(),
                      (kDamagedRestorePointPrefix + QStringLiteral("“") + backup
                       + QStringLiteral("” was changed in its restore point since it was set aside; nothing was "
                                        "restored."))
                          .toStdString());
        }
        EXPECT_FALSE(QFileInfo::exists(original));
        EXPECT_EQ(tw::test::diskSnapshot(backup), inThePoint);
    }
}

// Restore points from before the records: an item goes back only to the path
// its place spells, into its own owner's folder, and never when root owns it.
TEST_F(RestoreRecordsTest, PointsWithoutRecordsRestoreOnlyIntoTheirOwnersFolders)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: its restore points belong to other users";
    TreeBuilder base(env().base());
    const QString mine = base.dir(QStringLiteral("home/user/Documents"));
    chownTo(mine, kUser);
    const QString otherHome = base.dir(QStringLiteral("home/other"));
    chownTo(otherHome, kOtherUser);
    const QString opt = TreeBuilder(env().root()).dir(QStringLiteral("opt"));

    struct Row {
        const char *name;
        QString original;
        QString destination;
        uid_t owner;
        bool restored;
    } rows[] = {
        {"its owner's folder", mine + QStringLiteral("/kept.txt"), mine + QStringLiteral("/kept.txt"), kUser, true},
        {"a root-owned folder", opt + QStringLiteral("/tool"), opt + QStringLiteral("/tool"), kUser, false},
        {"another home", otherHome + QStringLiteral("/.bashrc"), otherHome + QStringLiteral("/.bashrc"), kUser, false},
        {"a path its place does not spell", mine + QStringLiteral("/a.txt"), mine + QStringLiteral("/b.txt"), kUser, false},
        {"a root-owned item", mine + QStringLiteral("/root.txt"), mine + QStringLiteral("/root.txt"), 0, false},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString backup = backupOf(++number, row.original);
        TreeBuilder(QFileInfo(backup).absolutePath()).file(QFileInfo(backup).fileName(), "planted");
        chownTo(backup, row.owner);
        const auto error = move(backup, row.destination);
        EXPECT_EQ(!error, row.restored) << qPrintable(error ? error->localizedDescription : QString());
        EXPECT_EQ(QFileInfo::exists(row.destination), row.restored);
        if (error) {
            // Nothing says the item changed: its record is missing, it is not damaged.
            EXPECT_TRUE(error->localizedDescription.startsWith(kRecordMissingPrefix))
                << qPrintable(error->localizedDescription);
        }
    }

    // Once the helper has recorded anything in a point, unrecorded items of it are refused.
    const QString recorded = TreeBuilder(mine).file(QStringLiteral("recorded.txt"), "r");
    ASSERT_FALSE(move(recorded, backupOf(50, recorded)));
    const QString planted = backupOf(51, mine + QStringLiteral("/planted.txt"));
    TreeBuilder(QFileInfo(planted).absolutePath()).file(QFileInfo(planted).fileName(), "planted");
    chownTo(planted, kUser);
    EXPECT_TRUE(move(planted, mine + QStringLiteral("/planted.txt")));
    EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/planted.txt")));
}

// A record belongs to the item and the restore point it was made for. The
// user renames the point away (it is theirs) and makes it again, or replaces
// the item, and the new file takes the recorded inode (played by pointing the
// record at the new file's device and inode, and at the new point's): no such
// file goes where root's item came from, and the records of a point that is
// gone go too. On a file system without birth times (played by taking the
// birth time out of the record) a user's file of the same size is told from
// root's item by its owner alone.
TEST_F(RestoreRecordsTest, ARecordLetsOutNoFileThatTookItsInode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: its restore points belong to other users";
    const QString opt = TreeBuilder(env().root()).dir(QStringLiteral("opt"));
    const QString original = opt + QStringLiteral("/tool");
    const QString backup = backupOf(1, original);
    struct Row {
        const char *name;
        bool pointMadeAgain;
        uid_t owner;      // of the file in the item's place
        bool earlyRecord; // no file in its place: the record kept device and inode only
        bool noBirthTime = false; // the record holds no birth time of the item
    } rows[] = {
        {"the point made again, a user's file in the item's place", true, kUser, false},
        {"the same point, a user's file in the item's place", false, kUser, false},
        {"the same point, root's file of the same size in the item's place", false, 0, false},
        {"the item itself, under a record of an earlier helper", false, 0, true},
        {"no birth time recorded, a user's file of the same size in the item's place", false, kUser, false, true},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString aside = m_point + QStringLiteral(".%1").arg(++number);
        QDir(m_point).removeRecursively();
        chownTo(TreeBuilder(m_point).dir(QStringLiteral(".")), kUser);
        TreeBuilder(opt).file(QStringLiteral("tool"), "root's");
        const auto setAside = move(original, backup);
        ASSERT_FALSE(setAside) << qPrintable(setAside->localizedDescription);

        if (row.earlyRecord) {
            editRecords([](QVariantMap &record) {
                for (const QString &key : record.keys()) {
                    if (key != QLatin1String("original") && key != QLatin1String("backup") && key != QLatin1String("device")
                        && key != QLatin1String("inode"))
                        record.remove(key);
                }
            });
            const auto restore = move(backup, original);
            ASSERT_TRUE(restore) << "an incomplete record let an item out";
            EXPECT_TRUE(restore->localizedDescription.startsWith(kRecordMissingPrefix));
            EXPECT_EQ(readAll(backup), QByteArray("root's"));
            continue;
        }
        // The recorded item and point are kept aside, so nothing new takes their inodes by chance.
        if (row.pointMadeAgain) {
            ASSERT_TRUE(QDir().rename(m_point, aside));
            chownTo(TreeBuilder(m_point).dir(QStringLiteral(".")), kUser);
        } else {
            ASSERT_TRUE(QFile::rename(backup, aside));
        }
        const QString replacement = TreeBuilder(QFileInfo(backup).absolutePath()).file(QFileInfo(backup).fileName(), "user's");
        chownTo(replacement, row.owner);
        ASSERT_EQ(statusOf(replacement).st_size, qint64(sizeof("root's") - 1)) << "the same size as root's item";
        struct statx facts {};
        ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(replacement).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &facts), 0);
        if (row.owner == 0 && !(facts.stx_mask & STATX_BTIME))
            continue; // only a birth time tells root's two files apart, and this file system keeps none
        const struct stat taken = statusOf(replacement), point = statusOf(m_point);
        editRecords([&](QVariantMap &record) {
            record[QStringLiteral("device")] = qint64(taken.st_dev);
            record[QStringLiteral("inode")] = qint64(taken.st_ino);
            if (row.noBirthTime)
                record.remove(QStringLiteral("birth"));
            if (row.pointMadeAgain) {
                record[QStringLiteral("pointDevice")] = qint64(point.st_dev);
                record[QStringLiteral("pointInode")] = qint64(point.st_ino);
            }
        });

        const auto restore = move(backup, original);
        ASSERT_TRUE(restore) << "a file that took the item's inode was restored";
        EXPECT_TRUE(restore->localizedDescription.startsWith(kDamagedRestorePointPrefix))
            << qPrintable(restore->localizedDescription);
        EXPECT_FALSE(QFileInfo::exists(original));
        EXPECT_EQ(readAll(replacement), QByteArray("user's"));
        if (row.pointMadeAgain) {
            EXPECT_FALSE(LUNRestoreRecords::recordFor(QFile::encodeName(backup))) << "the records outlived their point";
        }
    }
}

// After the self-uninstaller ran with "Keep user data" the helper and its
// records are gone, and the user's restore points stay in the user's home:
// everything in them must be the user's to remove. The folders the helper
// made there on the items' way (the point's numbered folders and the
// original paths' folders) belong to the user; what was set aside keeps its
// owner, and a file of root's lies in a folder of the user's. A process of
// the user's then removes the whole point.
TEST_F(RestoreRecordsTest, AKeptRestorePointIsTheUsersToRemove)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: its restore points belong to other users";
    // The user's home, and the point the application made there, are the user's.
    chownTo(env().home(), kUser);
    for (QString folder = m_point; folder != env().home(); folder = QFileInfo(folder).absolutePath())
        chownTo(folder, kUser);
    TreeBuilder root(env().root());
    const QString rootTool = root.file(QStringLiteral("opt/app/bin/tool"), "root's tool");
    const QString rootLog = root.file(QStringLiteral("var/log/app/old.log"), "root's log");
    TreeBuilder home(env().home());
    const QString notes = home.file(QStringLiteral("Documents/notes/today.txt"), "notes");
    for (const QString &path : {home.path(QStringLiteral("Documents")), home.path(QStringLiteral("Documents/notes")), notes})
        chownTo(path, kUser);
    const QString folder = home.dir(QStringLiteral("Pictures/album"));
    for (const QString &path : {home.path(QStringLiteral("Pictures")), folder,
                                TreeBuilder(folder).file(QStringLiteral("one.jpg"), "jpg")})
        chownTo(path, kUser);

    ASSERT_FALSE(move(rootTool, backupOf(1, rootTool)));
    ASSERT_FALSE(call(kFileManagerRequestType, kCopyItemSelector, {url(rootLog), url(backupOf(2, rootLog))}).error);
    ASSERT_FALSE(move(notes, backupOf(3, notes)));
    ASSERT_FALSE(move(folder, backupOf(4, folder)));

    // What the helper made there is the user's; nothing of the helper's own is left.
    QDirIterator it(m_point, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int folders = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(path.contains(QStringLiteral(".tidewell-"))) << path.toStdString();
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            ++folders;
            EXPECT_EQ(statusOf(path).st_uid, kUser) << path.toStdString();
        }
    }
    EXPECT_GT(folders, 8);
    EXPECT_EQ(statusOf(backupOf(1, rootTool)).st_uid, 0u) << "a set-aside item keeps its owner";

    // The helper goes, and its records with it (as when they were removed by hand).
    stopHelper();
    QDir(LUNHelperStateFolder::path()).removeRecursively();

    // The user removes the point: in a child with the user's ids, from the
    // point's folder (reached as root: the temporary folders above are root's).
    const QByteArray backups = QFile::encodeName(QFileInfo(m_point).absolutePath());
    const QByteArray name = QFile::encodeName(QFileInfo(m_point).fileName());
    const int holder = ::open(backups.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::fchdir(holder) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            ::_exit(90);
        ::execl("/bin/rm", "rm", "-rf", "--", name.constData(), static_cast<char *>(nullptr));
        ::_exit(91);
    }
    ::close(holder);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the user could not remove the restore point";
    EXPECT_FALSE(QFileInfo::exists(m_point));
}

// A removal without a listing takes a restore point (or what lies in one)
// only where the helper's own records name that point's folder; whatever a
// path spells, any other folder goes only with a listing, as every removal.
TEST_F(RestoreRecordsTest, APointGoesWithoutAListingOnlyWhereTheRecordsNameIt)
{
    const QString backups = QFileInfo(m_point).absolutePath();
    const auto removeUnlisted = [&](const QString &path) {
        return call(kFileManagerRequestType, kRemoveItemSelector, {url(path)}).error;
    };
    const auto refusedUntouched = [&](const QString &path, const char *what) {
        SCOPED_TRACE(what);
        const auto before = tw::test::diskSnapshot(path);
        const tw::OptionalError error = removeUnlisted(path);
        ASSERT_TRUE(error) << "removed without a listing";
        EXPECT_TRUE(error->localizedDescription.endsWith(kUnlistedRefusalEnd)) << qPrintable(error->localizedDescription);
        EXPECT_EQ(tw::test::diskSnapshot(path), before);
    };
    // A real point: an item set aside into it, with its record.
    TreeBuilder home(env().home());
    const QString first = home.file(QStringLiteral("Documents/first.txt"), "first");
    ASSERT_FALSE(move(first, backupOf(1, first)));
    const QString second = home.file(QStringLiteral("Documents/second.txt"), "second");
    ASSERT_FALSE(move(second, backupOf(2, second)));
    // Folders of the user's named like points: one in the Backups folder,
    // one on another disk's copy of a home folder.
    const QString notes = TreeBuilder(backups).file(QStringLiteral("notes/today.txt"), "the user's notes");
    const QString elsewhere = TreeBuilder(env().base()).file(
        QStringLiteral("disk/Library/Application Support/Tidewell/Backups/2025-05-05 05:05:05 +0000/1/letter.txt"),
        "a letter");
    refusedUntouched(QFileInfo(notes).absolutePath(), "a folder of the user's in the Backups folder");
    refusedUntouched(QFileInfo(elsewhere).absolutePath(), "a point-like folder elsewhere");
    refusedUntouched(elsewhere, "a file in it");

    // The point renamed away and a folder of the user's put under its name:
    // the records name the point, not the name.
    const QString away = backups + QStringLiteral("/away");
    ASSERT_EQ(::rename(QFile::encodeName(m_point).constData(), QFile::encodeName(away).constData()), 0);
    TreeBuilder(m_point).file(QStringLiteral("mine.txt"), "the user's");
    refusedUntouched(m_point, "another folder under the point's name");
    ASSERT_TRUE(QDir(m_point).removeRecursively());
    ASSERT_EQ(::rename(QFile::encodeName(away).constData(), QFile::encodeName(m_point).constData()), 0);

    // The point the records name: an item of it, then the point, go as before.
    EXPECT_FALSE(removeUnlisted(backupOf(1, first)));
    EXPECT_FALSE(QFileInfo::exists(backupOf(1, first)));
    EXPECT_FALSE(removeUnlisted(m_point));
    EXPECT_FALSE(QFileInfo::exists(m_point));

    // A point whose records are gone goes only with a listing.
    const QString third = home.file(QStringLiteral("Documents/third.txt"), "third");
    QDir().mkpath(m_point);
    ASSERT_FALSE(move(third, backupOf(1, third)));
    ASSERT_TRUE(QDir(LUNHelperStateFolder::filePath(QStringLiteral("RestoreRecords"))).removeRecursively());
    refusedUntouched(m_point, "a point without its records");
    EXPECT_FALSE(call(kFileManagerRequestType, kRemoveItemSelector, {url(m_point), listing(m_point)}).error);
    EXPECT_FALSE(QFileInfo::exists(m_point));
    EXPECT_EQ(readAll(notes), QByteArray("the user's notes"));
}

// What the records named when the request came is not what the removal
// goes by: the helper held at each look into its records in turn (the
// request's check, the removal's own), a folder of the user's swapped in
// under the point's name meanwhile stays whole, whether the point itself or
// an item in it was asked for, and the reply names what stayed.
TEST_F(RestoreRecordsTest, AFolderSwappedUnderAPointsNameAfterItsCheckStays)
{
    if (const QString why = tw::test::OpenGate::whyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const QString records = LUNHelperStateFolder::filePath(QStringLiteral("RestoreRecords"));
    const QString mine = QFileInfo(m_point).absolutePath() + QStringLiteral("/mine");
    TreeBuilder home(env().home());
    const QString original = home.file(QStringLiteral("Documents/first.txt"), "first");
    const struct {
        const char *name;
        QString asked;
    } rows[] = {{"the point", m_point}, {"an item in it", backupOf(1, original)}};
    for (const auto &row : rows) {
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(row.name) + ", swapped at the records' open " + std::to_string(at));
            QDir().mkpath(m_point);
            if (!QFileInfo::exists(original))
                home.file(QStringLiteral("Documents/first.txt"), "first");
            ASSERT_FALSE(move(original, backupOf(1, original)));
            // The user's folder holds the same names as the point.
            TreeBuilder(mine + QStringLiteral("/1")).file(original.mid(1), "the user's own");
            const auto before = tw::test::diskSnapshot(mine);
            bool swapped = false;
            std::optional<tw::test::HelperReply> reply;
            {
                tw::test::OpenGate gate;
                ASSERT_TRUE(gate.watch(records));
                int opens = 0;
                gate.holdAt(
                    [&](const QByteArray &path) { return path.startsWith(QFile::encodeName(records)) && ++opens == at; },
                    [&] {
                        swapped = ::renameat2(AT_FDCWD, QFile::encodeName(m_point).constData(), AT_FDCWD,
                                              QFile::encodeName(mine).constData(), RENAME_EXCHANGE)
                            == 0;
                    },
                    true);
                reply = call(kFileManagerRequestType, kRemoveItemSelector, {url(row.asked)});
                if (!gate.held()) {
                    ASSERT_GT(at, 1) << "the helper did not look into its records";
                    break;
                }
            }
            if (swapped) {
                // The user's folder now under the point's name, the point
                // under the user's.
                EXPECT_EQ(tw::test::diskSnapshot(m_point), before) << "the user's folder did not stay whole";
                if (reply->error)
                    EXPECT_TRUE(reply->error->localizedDescription.contains(row.asked))
                        << qPrintable(reply->error->localizedDescription);
                else
                    EXPECT_FALSE(QFileInfo::exists(mine + row.asked.mid(m_point.size())))
                        << "the reply says it went, and it is still in the point";
            } else {
                EXPECT_EQ(tw::test::diskSnapshot(mine), before);
            }
            for (const QString &folder : {m_point, mine, records})
                QDir(folder).removeRecursively();
        }
    }
}

// On a volume whose rename takes no flags a restore copies its item into
// the free place, then checks what stands there: someone who swapped it for
// a file of their own meanwhile keeps that file, the restore says the item
// changed, and the saved copy stays in its point.
TEST_F(RestoreRecordsTest, ACopyPutInPlaceIsCheckedBeforeTheSavedCopyGoes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const QByteArray volume = QFile::encodeName(TreeBuilder(env().base()).dir(QStringLiteral("stick")));
    const QByteArray point = QFile::encodeName(m_point);
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        tw::test::ServingFuseMount mount;
        mount.addFile("Docs/report.txt", "the report", 0, 0644);
        mount.refuseRenameFlags();
        if (!mount.mount(volume))
            return std::nullopt;
        const QByteArray original = volume + "/Docs/report.txt";
        const QByteArray backup = point + "/1" + original;
        if (const auto error = LUNFileOperations::moveItem(original, backup))
            return QStringList{QStringLiteral("not set aside: ") + error->localizedDescription};
        LUNFileOperations::setStepHook([](const char *step, int folder, const QByteArray &entry) {
            if (std::strcmp(step, "placed") != 0 || entry != "report.txt")
                return;
            ::renameat(folder, "report.txt", folder, "moved-away.txt");
            const int fd = ::openat(folder, "report.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)!::write(fd, "the user's", 10);
                ::close(fd);
            }
        });
        const auto restored = LUNFileOperations::restoreItem(backup, original, {});
        LUNFileOperations::setStepHook({});
        QStringList failures;
        if (!restored)
            failures.append(QStringLiteral("a place swapped after the copy was taken for the item"));
        else if (!restored->localizedDescription.contains(QStringLiteral("changed by someone else")))
            failures.append(restored->localizedDescription);
        if (readAll(QFile::decodeName(original)) != "the user's")
            failures.append(QStringLiteral("the user's file is not as they made it"));
        if (readAll(QFile::decodeName(backup)) != "the report")
            failures.append(QStringLiteral("the saved copy left its point"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// A copy journalled and cut short (the helper killed mid-copy) is removed
// when the helper starts again; nothing else of that shape is touched.
TEST_F(RestoreRecordsTest, ACopyCutShortIsRemovedWhenTheHelperStartsAgain)
{
    stopHelper();
    TreeBuilder destination(env().base() + QStringLiteral("/destination"));
    const QString leftover = destination.file(QStringLiteral(".big.iso.tidewell-k3x9/part"), "half written");
    const QString unjournalled = destination.file(QStringLiteral(".other.tidewell-zz1"), "not ours");
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(destination.base()).constData(), &folder), 0);
    LUNCopyJournal::Entry entry;
    entry.folder = QFile::encodeName(destination.base());
    entry.device = folder.st_dev;
    entry.inode = folder.st_ino;
    entry.name = ".big.iso.tidewell-k3x9";
    entry.made = LUNItemIdentity::fromStat(statusOf(QFileInfo(leftover).absolutePath()));
    ASSERT_TRUE(LUNCopyJournal::begin(entry));
    ASSERT_EQ(LUNCopyJournal::entries().size(), 1);

    // The helper sweeps once it listens, beside serving.
    startHelper();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !QFileInfo::exists(QFileInfo(leftover).absolutePath()) && LUNCopyJournal::entries().isEmpty();
    }, 20000));
    EXPECT_EQ(readAll(unjournalled), QByteArray("not ours"));

    // A real copy leaves no journal entry behind.
    const QString source = TreeBuilder(env().base()).file(QStringLiteral("source/file"), "data");
    EXPECT_FALSE(call(kFileManagerRequestType, kCopyItemSelector,
                      {url(source), url(destination.path(QStringLiteral("copy")))}).error);
    EXPECT_EQ(readAll(destination.path(QStringLiteral("copy"))), QByteArray("data"));
    EXPECT_TRUE(LUNCopyJournal::entries().isEmpty());
}

// Sixty-four idle connections of root: a fresh client of root is served
// beside them, and none of them gives its slot up.
TEST_F(HelperProcessTest, SixtyFourIdleConnectionsDoNotLockOutAFreshClient)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only root's connections are not counted against a user's";
    ASSERT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
    m_client.reset(); // its connection leaves the slots to the idle ones
    const QByteArray socketPath = QFile::encodeName(m_socketPath);
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        const int fd = tw::test::connectRaw(socketPath);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // Each idle connection is served: a request on it is answered.
    const QByteArray probe = tw::test::requestFrame(
        1, requestDictionary(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}));
    for (int fd : idle) {
        ASSERT_TRUE(tw::test::writeAll(fd, probe));
        ASSERT_EQ(tw::test::envelopesIn(tw::test::readFrames(fd, 1, 10000)).size(), 1u);
    }

    m_client = std::make_unique<LUNXPCServer>(kServiceName, false, m_socketPath);
    const auto reply = call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")});
    EXPECT_TRUE(reply.replied);
    EXPECT_FALSE(reply.error) << qPrintable(reply.error ? reply.error->localizedDescription : QString());
    // An eviction would have closed one before the fresh client was served.
    for (int fd : idle) {
        pollfd item {fd, POLLIN, 0};
        char byte;
        EXPECT_FALSE(::poll(&item, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
            << "root's idle connection gave its slot up";
    }
    for (int fd : idle)
        ::close(fd);
}
