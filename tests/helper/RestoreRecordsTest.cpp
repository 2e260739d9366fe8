// The helper trusts its own records, not the user's: restores go only where
// it recorded; copies cut short by a kill leave nothing once it starts again;
// idle connections never lock a fresh client out. Against the real helper
// program on a temporary root.
#include "HelperFixture.h"
#include "RawPeer.h"

#include "LUNCopyJournal.h"
#include "LUNRestoreRecords.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>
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

} // namespace

class RestoreRecordsTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        m_point = env().home() + QStringLiteral("/Library/Application Support/Tidewell/Backups/2026-01-02 03:04:05 +0000");
        QDir().mkpath(m_point);
    }

    tw::OptionalError move(const QString &from, const QString &to)
    {
        return call(kFileManagerRequestType, kMoveItemSelector, {url(from), url(to)}).error;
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

    // The item swapped for another under the same name: refused.
    const QString swapped = backup + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(backup, swapped));
    TreeBuilder(QFileInfo(backup).absolutePath()).file(QFileInfo(backup).fileName(), "planted");
    EXPECT_TRUE(move(backup, original));
    ASSERT_TRUE(QFile::remove(backup));
    ASSERT_TRUE(QFile::rename(swapped, backup));

    // What the helper recorded goes back, and the record goes with it.
    const auto restored = move(backup, original);
    EXPECT_FALSE(restored) << qPrintable(restored->localizedDescription);
    EXPECT_EQ(readAll(original), QByteArray("notes"));
    EXPECT_FALSE(LUNRestoreRecords::recordFor(QFile::encodeName(backup)));
}

// Restore points from before the records: an item goes back only to the path
// its place spells, into its own owner's folder, and never when root owns it.
TEST_F(RestoreRecordsTest, PointsWithoutRecordsRestoreOnlyIntoTheirOwnersFolders)
{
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
            EXPECT_TRUE(error->localizedDescription.startsWith(kDamagedRestorePointPrefix));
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
    ASSERT_TRUE(LUNCopyJournal::begin(entry));
    ASSERT_EQ(LUNCopyJournal::entries().size(), 1);

    startHelper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(QFileInfo(leftover).absolutePath()); }, 20000));
    EXPECT_TRUE(LUNCopyJournal::entries().isEmpty());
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
