// The Files Finder tool on a temporary home, headless, with the real root
// helper: Old Movies and a custom preset find what they should, and the
// checked result moves into a restore point.
#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXStandardRemovalRequests.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "tests/support/TreeBuilder.h"

#include <QSignalSpy>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tw::test;

namespace {

class FilesFinderEndToEnd : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        LUNProgress::currentProgress();
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.filesfinder.e2e.")
                                                        + QUuid::createUuid().toString(QUuid::Id128));
        m_files.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        m_requests = std::make_unique<OPXStandardRemovalRequests>(m_backups.get(), &m_files);
        OPXRemovalRequests::setCurrent(m_requests.get());
        OPXHelperCheck::setCheck([](OPXHelperCheck::Done done) { done(std::nullopt); });
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        OPXHelperCheck::setCheck({});
        OPXRemovalRequests::setCurrent(nullptr);
        m_requests.reset();
        m_backups.reset();
        m_storage.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<OPXStandardRemovalRequests> m_requests;
};

QStringList scan(QVFilesFinderPlugin &tool, const QVFilesFinderModel::PresetPtr &preset, const QString &home)
{
    tool.selectPreset(preset);
    QSignalSpy finished(&tool, &QVFilesFinderPlugin::scanFinished);
    tool.startScanAction();
    EXPECT_TRUE(finished.count() == 1 || finished.wait(30000));
    QStringList found;
    for (const auto &item : preset->files)
        found.append(QDir(home).relativeFilePath(item->path()));
    found.sort();
    return found;
}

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
    EXPECT_EQ(scan(tool, oldMovies, env().home()), QStringList{QStringLiteral("Movies/old trip.mp4")});

    const auto custom = presetAt(3, 0);
    custom->setSearchPredicate(tw::Predicate::fromFormat(QStringLiteral("file_name ENDSWITH[cd] \".txt\"")));
    EXPECT_EQ(scan(tool, custom, env().home()), QStringList{QStringLiteral("Documents/report.txt")});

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
