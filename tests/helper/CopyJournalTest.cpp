// The start-up sweep of the copy journal removes exactly what a copy made and
// journalled: never a name that no copy is written under, nor anything that
// merely stands under a journalled name now.
#include "LUNCopyJournal.h"
#include "LUNFileOperations.h"
#include "LUNHelperStateFolder.h"

#include "Platform/Foundation/PropertyList.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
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

    LUNFileOperations::removeCopyLeftovers();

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
    EXPECT_TRUE(LUNCopyJournal::entries().isEmpty());
}
