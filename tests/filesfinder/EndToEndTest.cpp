// The Files Finder tool on a temporary home, headless, with the real root
// helper: Old Movies and a custom preset find what they should, and the
// checked result moves into a restore point; a result that is no longer what
// the search found, or what was moved into a folder found, stays, named in the
// closing line.
#include "tests/core/HelperRemovalTestSupport.h"
#include "tests/filesfinder/FilesFinderRun.h"

#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXStandardRemovalRequests.h"
#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/support/TreeBuilder.h"

#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tw::test;

namespace {

using FilesFinderEndToEnd = HelperRemovalTest;

} // namespace

TEST_F(FilesFinderEndToEnd, OldMoviesAndACustomPresetThenARestorePoint)
{
    TreeBuilder home(env().home());
    const QString old = home.sparseFile(QStringLiteral("Movies/old trip.mp4"), 600'000'000);
    home.sparseFile(QStringLiteral("Movies/new trip.mp4"), 600'000'000);
    home.file(QStringLiteral("Movies/small.mp4"), "small");
    home.file(QStringLiteral("Documents/report.txt"), "report");
    home.file(QStringLiteral(".local/hidden.txt"), "hidden");
    // Last changed and used two years ago.
    const qint64 twoYearsAgo = QDateTime::currentSecsSinceEpoch() - 2 * 31556926;
    const timespec times[2] = {{twoYearsAgo, 0}, {twoYearsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), times, 0), 0);

    QVFilesFinderPlugin tool;
    tool.initialize();
    tool.loadViewIfNeeded();
    auto *outline = tool.outlineModel();
    const auto presetAt = [outline](int group, int row) {
        return outline->presetForIndex(outline->index(row, 0, outline->index(group, 0)));
    };
    const auto oldMovies = presetAt(0, 0);
    EXPECT_EQ(searchWithPreset(tool, oldMovies, env().home()), QStringList{QStringLiteral("Movies/old trip.mp4")});

    const auto custom = presetAt(3, 0);
    custom->setSearchPredicate(tw::Predicate::fromFormat(QStringLiteral("file_name ENDSWITH[cd] \".txt\"")));
    EXPECT_EQ(searchWithPreset(tool, custom, env().home()), QStringList{QStringLiteral("Documents/report.txt")});

    // Remove the old movie into a restore point.
    tool.selectPreset(oldMovies);
    ASSERT_EQ(oldMovies->files.size(), 1);
    oldMovies->files.first()->setCheckState(1);
    QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(true);
    OPXAlertPresenter::pushNextAnswer(1000);
    QSignalSpy removed(&tool, &QVFilesFinderPlugin::removalFinished);
    tool.remove();
    ASSERT_TRUE(removed.wait(30000));
    OPXAlertPresenter::clearAnswers();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(oldMovies->files.isEmpty());
    EXPECT_EQ(tool.totalSize(), std::optional<quint64>(0));
    const QList<QVFilesBackupUnitPtr> units = m_storage->backupsList();
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units.first()->pluginOwnerIdentifier(), tool.identifier());
    EXPECT_EQ(units.first()->isCompletedUnit(), std::optional<bool>(true));
}

// Four archives found; after the search one is replaced by a new version,
// one by a folder of documents, and one is renamed. Removing all four (no
// restore point) takes only the third; the first two stay as they are now,
// unchecked, and the closing line names them with why; the renamed one is
// left under its new name and leaves the list, which no longer counts it.
TEST_F(FilesFinderEndToEnd, AResultChangedSinceTheSearchStays)
{
    TreeBuilder home(env().home());
    home.fileOfSize(QStringLiteral("Archives/a1.zip"), 300'000);
    home.fileOfSize(QStringLiteral("Archives/a2.zip"), 301'000);
    const QString a3 = home.fileOfSize(QStringLiteral("Archives/a3.zip"), 302'000);
    home.fileOfSize(QStringLiteral("Archives/a4.zip"), 303'000);
    QThread::msleep(30);

    QVFilesFinderPlugin tool;
    tool.initialize();
    tool.loadViewIfNeeded();
    auto *outline = tool.outlineModel();
    const auto custom = outline->presetForIndex(outline->index(0, 0, outline->index(3, 0)));
    custom->setSearchPredicate(tw::Predicate::fromFormat(QStringLiteral("file_name ENDSWITH[cd] \".zip\"")));
    ASSERT_EQ(searchWithPreset(tool, custom, env().home()),
              (QStringList{QStringLiteral("Archives/a1.zip"), QStringLiteral("Archives/a2.zip"),
                           QStringLiteral("Archives/a3.zip"), QStringLiteral("Archives/a4.zip")}));

    const QString a1 = home.path(QStringLiteral("Archives/a1.zip"));
    const QString a2 = home.path(QStringLiteral("Archives/a2.zip"));
    ASSERT_TRUE(QFile::remove(a1));
    home.fileOfSize(QStringLiteral("Archives/a1.zip"), 500'000, 'n');
    ASSERT_TRUE(QFile::remove(a2));
    home.file(QStringLiteral("Archives/a2.zip/letter.doc"), "dear");
    home.file(QStringLiteral("Archives/a2.zip/notes.txt"), "notes");
    ASSERT_TRUE(QDir(home.path(QStringLiteral("Archives"))).rename(QStringLiteral("a4.zip"), QStringLiteral("a4 (kept).zip")));
    const auto before = diskSnapshot(home.path(QStringLiteral("Archives")));

    for (const auto &item : custom->files)
        item->setCheckState(1);
    QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(false);
    OPXAlertPresenter::pushNextAnswer(1000);
    QSignalSpy removed(&tool, &QVFilesFinderPlugin::removalFinished);
    tool.remove();
    ASSERT_TRUE(removed.wait(30000));
    OPXAlertPresenter::clearAnswers();

    auto after = before;
    after.erase("a3.zip");
    EXPECT_EQ(diskSnapshot(home.path(QStringLiteral("Archives"))), after);
    EXPECT_EQ(diskEntry(a3), "missing");
    QStringList left;
    for (const auto &item : custom->files) {
        left.append(item->name());
        EXPECT_EQ(item->checkState(), 0) << qPrintable(item->name());
    }
    EXPECT_EQ(left, (QStringList{QStringLiteral("a1.zip"), QStringLiteral("a2.zip")}));
    EXPECT_EQ(tool.totalSize(), std::optional<quint64>(300'000 + 301'000));
    const QString closing = tool.removalSummary();
    EXPECT_TRUE(closing.startsWith(QStringLiteral("1 item removed: a3.zip."))) << qPrintable(closing);
    EXPECT_TRUE(closing.contains(QStringLiteral("“%1” (changed since the scan)").arg(a1))) << qPrintable(closing);
    EXPECT_TRUE(closing.contains(QStringLiteral("“%1” (changed since the scan)").arg(a2))) << qPrintable(closing);
}

// A folder found (a bundle) and, after the search, a folder of the user's
// with old documents moved into it: removing the result, with a restore point
// or without, leaves the moved folder as it is, named in the closing line;
// without a restore point what the search saw in the result goes, and only
// that is counted, as space: the result itself stayed, so no item was
// removed.
TEST_F(FilesFinderEndToEnd, AFolderMovedIntoAFolderFoundStays)
{
    QVFilesFinderPlugin tool;
    tool.initialize();
    tool.loadViewIfNeeded();
    auto *outline = tool.outlineModel();
    const auto custom = outline->presetForIndex(outline->index(0, 0, outline->index(3, 0)));
    custom->setSearchPredicate(tw::Predicate::fromFormat(QStringLiteral("file_name ENDSWITH[cd] \".bundle\"")));
    int number = 0;
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "restore point" : "removed for good");
        TreeBuilder home(env().home());
        const QString listed = home.fileOfSize(QStringLiteral("Projects/Site.bundle/index.html"), 1'000);
        const QString deeper = home.fileOfSize(QStringLiteral("Projects/Site.bundle/pages/about.html"), 500);
        MovedInFolder moved(env().base() + QStringLiteral("/aside%1/work").arg(++number));
        ASSERT_EQ(searchWithPreset(tool, custom, env().home()), QStringList{QStringLiteral("Projects/Site.bundle")});
        moved.moveInto(home.path(QStringLiteral("Projects/Site.bundle")));

        custom->files.first()->setCheckState(1);
        QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(backup);
        OPXAlertPresenter::pushNextAnswer(1000);
        QSignalSpy removed(&tool, &QVFilesFinderPlugin::removalFinished);
        tool.remove();
        ASSERT_TRUE(removed.wait(30000));
        OPXAlertPresenter::clearAnswers();

        EXPECT_TRUE(moved.isIntact());
        // Into a restore point the folder goes whole or not at all.
        EXPECT_EQ(QFileInfo::exists(listed), backup);
        EXPECT_EQ(QFileInfo::exists(deeper), backup);
        const QString closing = tool.removalSummary();
        EXPECT_TRUE(closing.contains(moved.keptText())) << qPrintable(closing);
        if (!backup) {
            // What went of it is counted: its two files and the folder of one.
            EXPECT_TRUE(closing.startsWith(QStringLiteral("3 items removed. Amount of hard disk space recovered: %1.")
                                               .arg(LUNByteCountFormatter::stringFromByteCount(1'500, 0))))
                << qPrintable(closing);
        }
        ASSERT_TRUE(QDir(home.path(QStringLiteral("Projects"))).removeRecursively());
    }
}
