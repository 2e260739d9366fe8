// File Backups' restore against the real root helper on a temporary root: a
// restore point filled by moving files of the home and of the system domain,
// restored through the tool's batch; every file comes back, the point leaves
// the list and one summary is shown. A restore replaces nothing the user
// made since.

#include "TestPaths.h"
#include "tests/backups/FileBackupsTestSupport.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/helper/HelperFixture.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/FileBackups/QVFileBackupsOperations.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QUuid>
#include <optional>

using namespace tw::test;

class FileBackupsThroughHelper : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        LUNProgress::currentProgress();
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.backups.helper.") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        m_files.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        m_backups.reset();
        m_storage.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
};

TEST_F(FileBackupsThroughHelper, RestoreBringsEveryFileBackAndDropsThePoint)
{
    TreeBuilder home(env().home());
    TreeBuilder root(env().root());
    const QMap<QString, QByteArray> files{
        {home.file(QStringLiteral("Library/Caches/com.example.app/cache one"), "first"), "first"},
        {home.file(QStringLiteral("Documents/notes.txt"), "notes"), "notes"},
        {root.file(QStringLiteral("Library/Logs/system.log"), "system"), "system"},
    };
    const QString folder = home.path(QStringLiteral("Library/Caches/com.example.app"));

    const QVFilesBackupUnitPtr unit =
        m_backups->createBackupForPlugin({QStringLiteral("66xx00xx66"), QStringLiteral("Logs"), {}});
    const QList<QUrl> urls{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(home.path(QStringLiteral("Documents/notes.txt"))),
                           QUrl::fromLocalFile(root.path(QStringLiteral("Library/Logs/system.log")))};
    int answered = 0;
    unit->makeBackupForURLs(urls, 1, [&answered](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
        EXPECT_FALSE(error) << url.toLocalFile().toStdString();
        ++answered;
    });
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered == 3; }, 30000));
    for (const QString &path : files.keys())
        ASSERT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    unit->setCompletedUnit(true);
    QVFilesBackupUnit::setBusy(unit, false); // what the removal's end does
    ASSERT_TRUE(m_backups->saveBackupInfosIntoDisk());

    QVFileBackupsOperations operations(std::make_unique<QVFileBackupsStoreBackend>(m_backups.get()));
    QStringList alerts;
    operations.reportObject()->setPresenter([&alerts](const QString &title, const QString &, bool) { alerts.append(title); });
    QSignalSpy finished(&operations, &QVFileBackupsOperations::batchFinished);
    operations.restoreAndCleanArrayOfFilesBackupUnits({unit});
    EXPECT_EQ(operations.countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser(), 1);
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(QTest::qWaitFor([&alerts] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Undo Complete")});

    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(readAll(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(m_storage->backupsList().isEmpty());
    // The emptied folder goes through the helper after the point left the list.
    const QString stored = unit->rootFolderToStoreBackups();
    EXPECT_TRUE(QTest::qWaitFor([&stored] { return !QFileInfo::exists(stored); }, 10000));
}

// An index edited to send an item elsewhere (the copy moved to match, as the
// user can do in their own Backups folder): the helper refuses, nothing is
// written there, the point is marked damaged and can still be deleted.
TEST_F(FileBackupsThroughHelper, AnEditedIndexMarksThePointDamagedAndWritesNothing)
{
    TreeBuilder home(env().home());
    const QString original = home.file(QStringLiteral("Documents/notes.txt"), "notes");
    const QVFilesBackupUnitPtr unit =
        m_backups->createBackupForPlugin({QStringLiteral("66xx00xx66"), QStringLiteral("Logs"), {}});
    bool answered = false;
    unit->makeBackupForURLs({QUrl::fromLocalFile(original)}, 1,
                            [&answered](const QUrl &, const tw::OptionalError &error, const QVariantMap &) {
                                EXPECT_FALSE(error);
                                answered = true;
                            });
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered; }, 30000));
    QVFilesBackupUnit::setBusy(unit, false);

    const QVFileBackupInfoPtr record = unit->descriptionsFilesForBackup().value(original);
    ASSERT_TRUE(record);
    const QString target = TreeBuilder(env().root()).dir(QStringLiteral("root")) + QStringLiteral("/.profile-rt");
    const QString setAside = record->folderInBackupUnitForStoringFileBackup + original;
    const QString edited = record->folderInBackupUnitForStoringFileBackup + target;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(edited).absolutePath()));
    ASSERT_TRUE(QFile::rename(setAside, edited));
    record->originalFileLocationPath = target;

    std::optional<QList<tw::Error>> restoreErrors;
    m_backups->restoreBackUpUnit(unit, [&](const QList<tw::Error> &errors) { restoreErrors = errors; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return restoreErrors.has_value(); }, 30000));
    ASSERT_EQ(restoreErrors->size(), 1);
    EXPECT_TRUE(restoreErrors->first().localizedDescription.startsWith(LUNHelperProtocol::kDamagedRestorePointPrefix))
        << qPrintable(restoreErrors->first().localizedDescription);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QVFilesBackupUnit::isDamaged(unit));
    EXPECT_TRUE(m_storage->backupsList().contains(unit));

    std::optional<QList<tw::Error>> removeErrors;
    m_backups->removeBackUpUnit(unit, [&](const QList<tw::Error> &errors) { removeErrors = errors; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeErrors.has_value(); }, 30000));
    EXPECT_TRUE(removeErrors->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(edited));
    EXPECT_FALSE(m_storage->backupsList().contains(unit));
}

// Made since the restore point: a new folder where a folder was set aside
// and a new file where a file was. The restore leaves both items in the
// point and the new work exactly as it was, brings the other item back, and
// its summary names each item left and why. Once the user has moved the new
// work away, the point restores the rest and goes.
TEST_F(FileBackupsThroughHelper, ARestoreLeavesWhatTheUserMadeSinceAndTellsWhichItemsStayed)
{
    TreeBuilder home(env().home());
    const QString painter = home.path(QStringLiteral("Library/Application Support/Painter"));
    home.file(QStringLiteral("Library/Application Support/Painter/artwork.psd"), "old artwork");
    const QString log = home.file(QStringLiteral("Library/Logs/install.log"), "old log");
    const QString notes = home.file(QStringLiteral("Documents/notes.txt"), "notes");

    const QVFilesBackupUnitPtr unit =
        m_backups->createBackupForPlugin({QStringLiteral("63re80xj53"), QStringLiteral("Caches"), {}});
    int answered = 0;
    unit->makeBackupForURLs({QUrl::fromLocalFile(painter), QUrl::fromLocalFile(log), QUrl::fromLocalFile(notes)}, 1,
                            [&answered](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
                                EXPECT_FALSE(error) << url.toLocalFile().toStdString();
                                ++answered;
                            });
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered == 3; }, 30000));
    QVFilesBackupUnit::setBusy(unit, false);
    const QString painterCopy = unit->descriptionsFilesForBackup().value(painter)->temporaryFileLocationPath;
    const QString logCopy = unit->descriptionsFilesForBackup().value(log)->temporaryFileLocationPath;
    const auto painterAside = diskSnapshot(painterCopy), logAside = diskSnapshot(logCopy);

    home.file(QStringLiteral("Library/Application Support/Painter/artwork.psd"), "NEW WORK…");
    home.file(QStringLiteral("Library/Application Support/Painter/new2.txt"), "new2");
    home.file(QStringLiteral("Library/Logs/install.log"), "new log");
    const auto newPainter = diskSnapshot(painter), newLog = diskSnapshot(log);

    QVFileBackupsOperations operations(std::make_unique<QVFileBackupsStoreBackend>(m_backups.get()));
    QStringList titles, texts;
    operations.reportObject()->setPresenter([&](const QString &title, const QString &text, bool) {
        titles.append(title);
        texts.append(text);
    });
    QSignalSpy finished(&operations, &QVFileBackupsOperations::batchFinished);
    operations.restoreAndCleanArrayOfFilesBackupUnits({unit});
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(QTest::qWaitFor([&titles] { return !titles.isEmpty(); }, 30000));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Redo Unsuccessful")});
    for (const QString &left : {painter, log})
        EXPECT_TRUE(texts.value(0).contains(
            left + QStringLiteral(" exists again: it was left as it is, and its copy stays in the restore point.")))
            << qPrintable(texts.value(0));
    EXPECT_EQ(diskSnapshot(painter), newPainter);
    EXPECT_EQ(diskSnapshot(log), newLog);
    EXPECT_EQ(diskSnapshot(painterCopy), painterAside);
    EXPECT_EQ(diskSnapshot(logCopy), logAside);
    EXPECT_EQ(readAll(notes), QByteArray("notes"));
    EXPECT_TRUE(m_storage->backupsList().contains(unit));
    EXPECT_EQ(operations.progressValue(), operations.progressMaximum());

    // The user moves the new work away; the point brings back what it holds.
    ASSERT_TRUE(QDir().rename(painter, painter + QStringLiteral(" new")));
    ASSERT_TRUE(QFile::rename(log, log + QStringLiteral(".new")));
    operations.restoreAndCleanArrayOfFilesBackupUnits({unit});
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(QTest::qWaitFor([&titles] { return titles.size() == 2; }, 30000));
    EXPECT_EQ(titles.value(1), QStringLiteral("Undo Complete"));
    EXPECT_EQ(readAll(painter + QStringLiteral("/artwork.psd")), QByteArray("old artwork"));
    EXPECT_EQ(readAll(log), QByteArray("old log"));
    EXPECT_EQ(readAll(painter + QStringLiteral(" new/artwork.psd")), QByteArray("NEW WORK…"));
    EXPECT_EQ(readAll(log + QStringLiteral(".new")), QByteArray("new log"));
    EXPECT_TRUE(m_storage->backupsList().isEmpty());
}
