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
#include "tests/support/ListedNow.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TreeBuilder.h"
#include "tests/support/VolumeImage.h"

#include "Classes/Plugins/FileBackups/QVFileBackupsOperations.h"
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QUuid>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>

using namespace tw::test;

class FileBackupsThroughHelper : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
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
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        QCoreApplication::processEvents();
        m_backups.reset();
        m_storage.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    // A new point holding `paths`, set aside through the helper: moved, or
    // copied (options 0) as the universal-binary cleaner does.
    QVFilesBackupUnitPtr setAside(const QStringList &paths, int options = 1)
    {
        const QVFilesBackupUnitPtr unit =
            m_backups->createBackupForPlugin({QStringLiteral("63re80xj53"), QStringLiteral("Caches"), {}});
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        int answered = 0;
        unit->makeBackupForURLs(urls, options, [&answered](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
            EXPECT_FALSE(error) << url.toLocalFile().toStdString() << ": " << qPrintable(error->localizedDescription);
            ++answered;
        }, {}, tw::test::listedNow(urls));
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered == paths.size(); }, kHelperWaitMs));
        unit->setCompletedUnit(true);
        QVFilesBackupUnit::setBusy(unit, false); // what the removal's end does
        EXPECT_TRUE(m_backups->saveBackupInfosIntoDisk());
        return unit;
    }

    struct Alert {
        QString title, text;
    };
    // Restores the units as the tool does, one batch; its one summary.
    Alert restore(const QList<QVFilesBackupUnitPtr> &units)
    {
        QVFileBackupsOperations operations(std::make_unique<QVFileBackupsStoreBackend>(m_backups.get()));
        QList<Alert> alerts;
        operations.reportObject()->setPresenter(
            [&alerts](const QString &title, const QString &text, bool) { alerts.append({title, text}); });
        QSignalSpy finished(&operations, &QVFileBackupsOperations::batchFinished);
        operations.restoreAndCleanArrayOfFilesBackupUnits(units);
        EXPECT_TRUE(finished.count() > 0 || finished.wait(kHelperWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&alerts] { return !alerts.isEmpty(); }, kHelperWaitMs));
        return alerts.value(0);
    }

    // The File Backups tool over this store, its point listed; every alert
    // it shows (the summaries and its questions) is recorded, each question
    // answered OK.
    struct Tool {
        std::unique_ptr<QVFileBackupsPlugin> plugin;
        QList<Alert> summaries, questions;
        int batches = 0;
    };
    std::unique_ptr<Tool> openTool(int units)
    {
        auto tool = std::make_unique<Tool>();
        tool->plugin = std::make_unique<QVFileBackupsPlugin>(m_storage.get(),
                                                             std::make_unique<QVFileBackupsStoreBackend>(m_backups.get()));
        Tool *shown = tool.get();
        tool->plugin->operations()->reportObject()->setPresenter(
            [shown](const QString &title, const QString &text, bool) { shown->summaries.append({title, text}); });
        QObject::connect(tool->plugin->operations(), &QVFileBackupsOperations::batchFinished, tool->plugin.get(),
                         [shown] { ++shown->batches; });
        OPXAlertPresenter::setObserver([shown](OPXAlert *alert) {
            shown->questions.append({alert->messageText(), alert->informativeText()});
            OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
        });
        // The screen reads the index again: its units are new objects.
        tool->plugin->loadViewIfNeeded();
        EXPECT_TRUE(QTest::qWaitFor([&] { return tool->plugin->tableView()->model()->rowCount() == units; }, 10000));
        return tool;
    }

    // Generous: the helper answers slowly on a loaded machine.
    static constexpr int kHelperWaitMs = 120000;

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
    }, {}, tw::test::listedNow(urls));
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
                            },
                            {}, tw::test::listedNow({QUrl::fromLocalFile(original)}));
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
    EXPECT_EQ(QVFileBackupsManager::leftReasonOf(restoreErrors->first()), QVFileBackupsManager::LeftReason::CopyChanged);
    EXPECT_EQ(restoreErrors->first().localizedDescription,
              target + QStringLiteral(" was not restored: its saved copy changed since it was set aside."));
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
    const QList<QUrl> items{QUrl::fromLocalFile(painter), QUrl::fromLocalFile(log), QUrl::fromLocalFile(notes)};
    unit->makeBackupForURLs(items, 1,
                            [&answered](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
                                EXPECT_FALSE(error) << url.toLocalFile().toStdString();
                                ++answered;
                            },
                            {}, tw::test::listedNow(items));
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

// Each row sets one item aside, changes the place it goes back to as a user
// (or root) could, and restores the point through the tool's batch: an item
// left is named with its own reason, the alert says what to do about it and
// never to try again later, nothing is written anywhere else, and the copy
// stays in the point. A link that stood on the way when the item was set
// aside is followed back.
TEST_F(FileBackupsThroughHelper, ARestoreNamesEveryItemItLeavesWithItsReason)
{
    TreeBuilder home(env().home());
    struct Row {
        const char *name;
        QString original;
        std::function<void()> change; // after the item was set aside
        QString left;                 // the sentence naming it; empty: restored
        QString advice;
        QString elsewhere = {};       // where a followed link would have put it
    };
    const QString reports = home.path(QStringLiteral("Documents/Reports"));
    const QString projects = home.path(QStringLiteral("Projects"));
    const QString kept = QStringLiteral(" Its copy stays in the restore point.");
    const QList<Row> rows = {
        {"place taken", home.file(QStringLiteral("Library/Logs/install.log"), "old log"),
         [&] { home.file(QStringLiteral("Library/Logs/install.log"), "new log"); },
         home.path(QStringLiteral("Library/Logs/install.log"))
             + QStringLiteral(" exists again: it was left as it is, and its copy stays in the restore point."),
         QStringLiteral("move the new item away")},
        {"folder removed", home.file(QStringLiteral("Music/Old/track.txt"), "track"),
         [&] { ASSERT_TRUE(QDir(home.path(QStringLiteral("Music/Old"))).removeRecursively()); },
         home.path(QStringLiteral("Music/Old/track.txt")) + QStringLiteral(" was not restored: its folder ")
             + home.path(QStringLiteral("Music/Old")) + QStringLiteral(" no longer exists.") + kept,
         QStringLiteral("make it again")},
        {"folder renamed", home.file(QStringLiteral("Pictures/Trip/photo.txt"), "photo"),
         [&] { ASSERT_TRUE(QDir().rename(home.path(QStringLiteral("Pictures/Trip")), home.path(QStringLiteral("Pictures/Trip 2")))); },
         home.path(QStringLiteral("Pictures/Trip/photo.txt")) + QStringLiteral(" was not restored: its folder ")
             + home.path(QStringLiteral("Pictures/Trip")) + QStringLiteral(" no longer exists.") + kept,
         QStringLiteral("make it again")},
        {"folder a link", home.file(QStringLiteral("Documents/Reports/q1.txt"), "q1"),
         [&] {
             ASSERT_TRUE(QDir().rename(reports, reports + QStringLiteral(" real")));
             ASSERT_TRUE(QFile::link(reports + QStringLiteral(" real"), reports));
         },
         reports + QStringLiteral("/q1.txt was not restored: its folder ") + reports + QStringLiteral(" is a link now.") + kept,
         QStringLiteral("put the folder back in place of the link"), reports + QStringLiteral(" real/q1.txt")},
        // The home is root's here, so root's own walk would follow this link.
        {"a folder higher up a link, as root", home.file(QStringLiteral("Projects/alpha/notes/plan.txt"), "plan"),
         [&] {
             ASSERT_TRUE(QDir().rename(projects, projects + QStringLiteral(" moved")));
             ASSERT_TRUE(QFile::link(projects + QStringLiteral(" moved"), projects));
         },
         projects + QStringLiteral("/alpha/notes/plan.txt was not restored: its folder ") + projects
             + QStringLiteral(" is a link now.") + kept,
         QStringLiteral("put the folder back in place of the link"),
         projects + QStringLiteral(" moved/alpha/notes/plan.txt")},
        {"a link that was on the way when it was set aside", [&] {
             home.file(QStringLiteral("Shared/real/list.txt"), "list");
             EXPECT_TRUE(QFile::link(home.path(QStringLiteral("Shared/real")), home.path(QStringLiteral("Shared/via"))));
             return home.path(QStringLiteral("Shared/via/list.txt"));
         }(),
         [] {}, QString(), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray contents = readAll(row.original);
        const QVFilesBackupUnitPtr unit = setAside({row.original});
        const QString copy = unit->descriptionsFilesForBackup().value(row.original)->temporaryFileLocationPath;
        ASSERT_EQ(readAll(copy), contents);
        row.change();
        const auto place = diskSnapshot(row.original);

        const Alert alert = restore({unit});
        if (row.left.isEmpty()) {
            EXPECT_EQ(alert.title, QStringLiteral("Undo Complete")) << qPrintable(alert.text);
            EXPECT_EQ(readAll(row.original), contents);
            EXPECT_FALSE(m_storage->backupsList().contains(unit));
            continue;
        }
        EXPECT_EQ(alert.title, QStringLiteral("Redo Unsuccessful"));
        EXPECT_TRUE(alert.text.contains(row.left)) << qPrintable(alert.text);
        EXPECT_TRUE(alert.text.contains(row.advice)) << qPrintable(alert.text);
        EXPECT_FALSE(alert.text.contains(QStringLiteral("try again later"))) << qPrintable(alert.text);
        EXPECT_EQ(diskSnapshot(row.original), place);
        if (!row.elsewhere.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(row.elsewhere)) << "the restore went through the link";
        }
        EXPECT_EQ(readAll(copy), contents);
        EXPECT_TRUE(m_storage->backupsList().contains(unit));
        EXPECT_EQ(unit->descriptionsFilesForBackup().keys(), QStringList{row.original});
    }
}

// A program copied into a point and then thinned in place (written beside
// and renamed over, as the thinning does): the restore puts the program back
// over what the thinning left, read back from the saved index. Changed since
// (here in place, to the same size), it stays as it is and the item is named.
TEST_F(FileBackupsThroughHelper, AThinnedProgramComesBackOnlyOverWhatTheThinningLeft)
{
    TreeBuilder home(env().home());
    for (const bool changedSince : {false, true}) {
        SCOPED_TRACE(changedSince ? "changed since it was thinned" : "as the thinning left it");
        const QString program = home.file(QStringLiteral("Applications/Editor %1.app/Contents/MacOS/Editor").arg(changedSince),
                                          "FAT: every processor's slice");
        QVFilesBackupUnitPtr unit = setAside({program}, 0);
        const QString copy = unit->descriptionsFilesForBackup().value(program)->temporaryFileLocationPath;
        const QString thinned = home.file(QStringLiteral("Applications/thinned"), "THIN");
        ASSERT_EQ(::rename(QFile::encodeName(thinned).constData(), QFile::encodeName(program).constData()), 0);
        ASSERT_TRUE(unit->noteLeftInPlace(program));
        const QDateTime created = unit->creationDate();
        ASSERT_TRUE(m_backups->saveBackupInfosIntoDisk());
        ASSERT_TRUE(m_backups->readBackupInfosFromDisk());
        unit = m_storage->backupUnitWithCreationDate(created);
        ASSERT_TRUE(unit);
        if (changedSince) {
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write("THAT"), 4);
        }
        const auto place = diskSnapshot(program);

        const Alert alert = restore({unit});
        if (!changedSince) {
            EXPECT_EQ(alert.title, QStringLiteral("Undo Complete")) << qPrintable(alert.text);
            EXPECT_EQ(readAll(program), QByteArray("FAT: every processor's slice"));
            EXPECT_FALSE(QFileInfo::exists(copy));
            EXPECT_FALSE(m_storage->backupsList().contains(unit));
            continue;
        }
        EXPECT_EQ(alert.title, QStringLiteral("Redo Unsuccessful"));
        EXPECT_TRUE(alert.text.contains(program + QStringLiteral(" was not restored: it changed since it was thinned")))
            << qPrintable(alert.text);
        EXPECT_TRUE(alert.text.contains(QStringLiteral("is kept as it is"))) << qPrintable(alert.text);
        EXPECT_FALSE(alert.text.contains(QStringLiteral("try again later"))) << qPrintable(alert.text);
        EXPECT_EQ(diskSnapshot(program), place);
        EXPECT_EQ(readAll(copy), QByteArray("FAT: every processor's slice"));
        EXPECT_TRUE(m_storage->backupsList().contains(unit));
    }
}

// A point whose item x.bin was left (its place taken since) and whose saved
// copies changed inside the point: y.bin's grew, z.bin's had one byte
// written in place (the same size), and a file inside the saved folder
// "album" the same. The restore names each, and the damaged offer, accepted,
// deletes the changed copies alone; x.bin's, the only copy of the user's old
// file, stays in the point.
TEST_F(FileBackupsThroughHelper, TheDamagedOfferDeletesOnlyTheDamagedItems)
{
    TreeBuilder home(env().home());
    const QString x = home.file(QStringLiteral("Downloads/x.bin"), "x as set aside");
    const QString y = home.file(QStringLiteral("Downloads/y.bin"), "y as set aside");
    const QString z = home.file(QStringLiteral("Downloads/z.bin"), "z as set aside");
    const QString album = home.dir(QStringLiteral("Downloads/album"));
    home.file(QStringLiteral("Downloads/album/one.jpg"), "one as set aside");
    const QVFilesBackupUnitPtr unit = setAside({x, y, z, album});
    const QString xCopy = unit->descriptionsFilesForBackup().value(x)->temporaryFileLocationPath;
    const QString yCopy = unit->descriptionsFilesForBackup().value(y)->temporaryFileLocationPath;
    const QString zCopy = unit->descriptionsFilesForBackup().value(z)->temporaryFileLocationPath;
    const QString albumCopy = unit->descriptionsFilesForBackup().value(album)->temporaryFileLocationPath;
    home.file(QStringLiteral("Downloads/x.bin"), "x made since");
    {
        QFile copy(yCopy);
        ASSERT_TRUE(copy.open(QIODevice::Append));
        ASSERT_GT(copy.write(" and changed in the point"), 0);
    }
    for (const QString &changed : {zCopy, albumCopy + QStringLiteral("/one.jpg")}) {
        QFile copy(changed);
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_EQ(copy.write("Z"), 1);
    }

    const auto tool = openTool(1);
    const QVFilesBackupUnitPtr listed = m_storage->backupUnitWithCreationDate(unit->creationDate());
    ASSERT_TRUE(listed);
    listed->setSelectionState(1);
    tool->plugin->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    // The deletion may end within the restore's summary delay and join its
    // summary: what matters is that the items are named.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool->batches == 2 && !tool->summaries.isEmpty(); }, kHelperWaitMs))
        << "the restore and the deletion it offered did not both end";

    const Alert restore = tool->summaries.value(0);
    EXPECT_TRUE(restore.text.contains(x + QStringLiteral(" exists again"))) << qPrintable(restore.text);
    ASSERT_EQ(tool->questions.size(), 1);
    EXPECT_EQ(tool->questions[0].title, QStringLiteral("Damaged restore point(s)"));
    EXPECT_FALSE(tool->questions[0].text.contains(x)) << qPrintable(tool->questions[0].text);
    for (const auto &[damaged, copy] : {std::pair{y, yCopy}, std::pair{z, zCopy}, std::pair{album, albumCopy}}) {
        SCOPED_TRACE(damaged.toStdString());
        EXPECT_TRUE(restore.text.contains(damaged + QStringLiteral(" was not restored: its saved copy changed since it was set aside.")))
            << qPrintable(restore.text);
        EXPECT_TRUE(tool->questions[0].text.contains(damaged)) << qPrintable(tool->questions[0].text);
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_FALSE(QFileInfo::exists(damaged));
    }
    EXPECT_EQ(readAll(xCopy), QByteArray("x as set aside"));
    EXPECT_EQ(readAll(x), QByteArray("x made since"));
    EXPECT_TRUE(m_storage->backupsList().contains(listed));
    EXPECT_EQ(listed->descriptionsFilesForBackup().keys(), QStringList{x});
}

// A point and the helper's records of it, kept together (as "Keep user data"
// keeps them) across a new helper: every item comes back, the program the
// thinning left replaced by the saved one. Without the records (removed by
// hand, or by an uninstall of an earlier version): every item is named as
// having no record, with where its copy lies, none is called damaged, no
// deletion is offered, and every copy stays as it was (inode, sha256).
TEST_F(FileBackupsThroughHelper, AnItemWhoseRecordIsMissingIsNamedSoAndNeverCalledDamaged)
{
    for (const bool recordsKept : {true, false}) {
        SCOPED_TRACE(recordsKept ? "records kept, a new helper" : "records gone");
        TreeBuilder home(env().home() + (recordsKept ? QStringLiteral("/kept") : QStringLiteral("/gone")));
        const QString log = home.file(QStringLiteral("Library/Logs/install.log"), "old log");
        const QString folder = home.dir(QStringLiteral("Documents/album"));
        home.file(QStringLiteral("Documents/album/one.jpg"), QByteArray(61000, 'j'));
        const QString program = home.file(QStringLiteral("Applications/Editor.app/Contents/MacOS/Editor"), "FAT");
        const QVFilesBackupUnitPtr unit = setAside({log, folder});
        QVFilesBackupUnitPtr thinned = setAside({program}, 0);
        ASSERT_EQ(::rename(QFile::encodeName(home.file(QStringLiteral("thin"), "THIN")).constData(),
                           QFile::encodeName(program).constData()),
                  0);
        ASSERT_TRUE(thinned->noteLeftInPlace(program));
        ASSERT_TRUE(m_backups->saveBackupInfosIntoDisk());
        const QString points = QFileInfo(unit->rootFolderToStoreBackups()).absolutePath();
        const auto aside = diskSnapshot(points);

        stopHelper();
        if (!recordsKept) {
            ASSERT_TRUE(QDir(env().rootPath(QStringLiteral("Library/Application Support/") + LUNHelperProtocol::kServiceName
                                            + QStringLiteral("/RestoreRecords")))
                            .removeRecursively());
        }
        startHelper();
        ASSERT_TRUE(connectClient(m_files).installed);

        const auto tool = openTool(2);
        for (const QVFilesBackupUnitPtr &listed : m_storage->backupsList())
            listed->setSelectionState(1);
        tool->plugin->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->batches == 1 && tool->summaries.size() == 1; }, kHelperWaitMs));
        const Alert summary = tool->summaries.value(0);
        EXPECT_TRUE(tool->questions.isEmpty()) << qPrintable(tool->questions.value(0).text);
        if (recordsKept) {
            EXPECT_EQ(summary.title, QStringLiteral("Undo Complete")) << qPrintable(summary.text);
            EXPECT_EQ(readAll(log), QByteArray("old log"));
            EXPECT_EQ(readAll(folder + QStringLiteral("/one.jpg")), QByteArray(61000, 'j'));
            EXPECT_EQ(readAll(program), QByteArray("FAT"));
            EXPECT_TRUE(m_storage->backupsList().isEmpty());
            continue;
        }
        EXPECT_EQ(summary.title, QStringLiteral("Redo Unsuccessful"));
        for (const QString &item : {log, folder, program}) {
            EXPECT_TRUE(summary.text.contains(item + QStringLiteral(" was not restored: the helper's record of its saved "
                                                                    "copy is missing")))
                << qPrintable(summary.text);
        }
        EXPECT_TRUE(summary.text.contains(QStringLiteral("at ") + unit->descriptionsFilesForBackup().value(log)->temporaryFileLocationPath))
            << qPrintable(summary.text);
        EXPECT_TRUE(summary.text.contains(QStringLiteral("copy the item back yourself"))) << qPrintable(summary.text);
        EXPECT_FALSE(summary.text.contains(QStringLiteral("damaged items"))) << qPrintable(summary.text);
        EXPECT_FALSE(summary.text.contains(QStringLiteral("changed since it was set aside"))) << qPrintable(summary.text);
        EXPECT_EQ(diskSnapshot(points), aside);
        EXPECT_EQ(readAll(program), QByteArray("THIN"));
        for (const QVFilesBackupUnitPtr &listed : m_storage->backupsList()) {
            EXPECT_FALSE(QVFilesBackupUnit::isDamaged(listed));
            EXPECT_TRUE(listed->damagedItems().isEmpty());
        }
        EXPECT_EQ(m_storage->backupsList().size(), 2);

        // The user deletes both points: the helper has no record of them, so
        // they go with a listing of what they hold, as any removal goes.
        const QStringList folders{unit->rootFolderToStoreBackups(), thinned->rootFolderToStoreBackups()};
        const int batches = tool->batches;
        for (const QVFilesBackupUnitPtr &listed : m_storage->backupsList())
            listed->setSelectionState(1);
        tool->plugin->removeCheckedBackups();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->batches == batches + 1; }, kHelperWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(folders[0]) && !QFileInfo::exists(folders[1]); },
                                    kHelperWaitMs))
            << "a point the helper has no record of was not deleted: " << diskSnapshot(points).size() << " entries";
        EXPECT_TRUE(m_storage->backupsList().isEmpty());
        OPXAlertPresenter::setObserver({});
    }
}

// A saved folder that gained a file inside the point ("added-later.txt"
// beside its only copy of x.bin, 61,000 bytes) is no damaged copy: the
// restore leaves it whole, naming what it gained; the damaged offer names
// and deletes only y.bin, whose copy changed, and x.bin stays as it was
// (inode, sha256). With the added file moved out, the folder comes back.
TEST_F(FileBackupsThroughHelper, ASavedFolderThatGainedAFileIsNamedAndNeverDeletedForIt)
{
    TreeBuilder home(env().home());
    const QString gained = home.dir(QStringLiteral("Downloads/gained"));
    home.file(QStringLiteral("Downloads/gained/x.bin"), QByteArray(61000, 'x'));
    const QString y = home.file(QStringLiteral("Downloads/y.bin"), "y as set aside");
    const QVFilesBackupUnitPtr unit = setAside({gained, y});
    const QString gainedCopy = unit->descriptionsFilesForBackup().value(gained)->temporaryFileLocationPath;
    const QString yCopy = unit->descriptionsFilesForBackup().value(y)->temporaryFileLocationPath;
    const auto x = diskEntry(gainedCopy + QStringLiteral("/x.bin"));
    const QString added = TreeBuilder(gainedCopy).file(QStringLiteral("added-later.txt"), "added later");
    {
        QFile copy(yCopy);
        ASSERT_TRUE(copy.open(QIODevice::Append));
        ASSERT_GT(copy.write(" and changed in the point"), 0);
    }

    const auto tool = openTool(1);
    const QVFilesBackupUnitPtr listed = m_storage->backupUnitWithCreationDate(unit->creationDate());
    ASSERT_TRUE(listed);
    listed->setSelectionState(1);
    tool->plugin->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool->batches == 2 && !tool->summaries.isEmpty(); }, kHelperWaitMs))
        << "the restore and the deletion it offered did not both end";

    const Alert restore = tool->summaries.value(0);
    EXPECT_TRUE(restore.text.contains(gained + QStringLiteral(" was not restored: its saved folder holds what was not in "
                                                              "it when it was set aside (“")
                                      + added + QStringLiteral("”)")))
        << qPrintable(restore.text);
    EXPECT_TRUE(restore.text.contains(y + QStringLiteral(" was not restored: its saved copy changed since it was set aside.")))
        << qPrintable(restore.text);
    ASSERT_EQ(tool->questions.size(), 1);
    EXPECT_TRUE(tool->questions[0].text.contains(y)) << qPrintable(tool->questions[0].text);
    EXPECT_FALSE(tool->questions[0].text.contains(gained)) << qPrintable(tool->questions[0].text);
    EXPECT_TRUE(tool->questions[0].text.contains(QStringLiteral("these 1 damaged item(s)"))) << qPrintable(tool->questions[0].text);
    EXPECT_FALSE(QFileInfo::exists(yCopy));
    EXPECT_EQ(diskEntry(gainedCopy + QStringLiteral("/x.bin")), x);
    EXPECT_EQ(readAll(added), QByteArray("added later"));
    EXPECT_FALSE(QFileInfo::exists(gained));
    EXPECT_EQ(listed->descriptionsFilesForBackup().keys(), QStringList{gained});

    ASSERT_TRUE(QFile::rename(added, home.path(QStringLiteral("added-later.txt"))));
    const Alert again = this->restore({listed});
    EXPECT_EQ(again.title, QStringLiteral("Undo Complete")) << qPrintable(again.text);
    EXPECT_EQ(diskEntry(gained + QStringLiteral("/x.bin")), x);
    EXPECT_FALSE(m_storage->backupsList().contains(listed));
}

// A point holding an item a restore left: the list tells what it holds, and
// the question before deleting it names that item and how many there are,
// in the same session or once the points were saved and read again (as
// after a restart).
TEST_F(FileBackupsThroughHelper, DeletingAPointThatHoldsLeftItemsNamesThemFirst)
{
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "in the same session");
        TreeBuilder home(env().home() + (restarted ? QStringLiteral("/restarted") : QStringLiteral("/same")));
        const QString draft = home.file(QStringLiteral("Desktop/draft.txt"), "old draft");
        const QString notes = home.file(QStringLiteral("Desktop/notes.txt"), "notes");
        const QVFilesBackupUnitPtr unit = setAside({draft, notes});
        const QString copy = unit->descriptionsFilesForBackup().value(draft)->temporaryFileLocationPath;
        home.file(QStringLiteral("Desktop/draft.txt"), "new draft");

        auto tool = openTool(1);
        QVFilesBackupUnitPtr listed = m_storage->backupUnitWithCreationDate(unit->creationDate());
        ASSERT_TRUE(listed);
        listed->setSelectionState(1);
        tool->plugin->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->batches == 1 && tool->summaries.size() == 1; }, kHelperWaitMs));
        EXPECT_EQ(readAll(notes), QByteArray("notes"));
        if (restarted) {
            ASSERT_TRUE(m_backups->saveBackupInfosIntoDisk());
            OPXAlertPresenter::setObserver({});
            tool.reset();
            // A new run: a store of its own reads the points from the index.
            m_backups.reset();
            m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
            m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
            tool = openTool(1);
            listed = m_storage->backupUnitWithCreationDate(unit->creationDate());
            ASSERT_TRUE(listed);
        }
        const QString contents = tool->plugin->tableView()->model()->index(0, 1).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(contents.contains(QStringLiteral("holds 1 item(s)"))) << qPrintable(contents);
        EXPECT_TRUE(contents.contains(draft + QStringLiteral(" — "))) << qPrintable(contents);
        EXPECT_TRUE(contents.contains(QStringLiteral("left by a restore"))) << qPrintable(contents);

        const int batches = tool->batches, summaries = int(tool->summaries.size());
        listed->setSelectionState(1);
        tool->plugin->removeCheckedBackups();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tool->batches == batches + 1 && tool->summaries.size() == summaries + 1; }, kHelperWaitMs));
        ASSERT_EQ(tool->questions.size(), 1);
        EXPECT_EQ(tool->questions[0].title, QStringLiteral("Permanently delete redo point(s)"));
        EXPECT_TRUE(tool->questions[0].text.contains(
            QStringLiteral("1 item(s) that a restore left in the point(s) would be deleted with them:\n") + draft))
            << qPrintable(tool->questions[0].text);
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_EQ(readAll(draft), QByteArray("new draft"));
        OPXAlertPresenter::setObserver({});
    }
}

namespace {

// Set in the child that runs a test again in a mount namespace of its own.
constexpr char kInOwnNamespace[] = "TIDEWELL_TEST_BACKUPS_IN_OWN_NAMESPACE";

// Whether this machine lets a test mount in a namespace of its own (with a
// FUSE file system of its own: `fuse`); the reason to skip when not.
QString whyNoMounts(const QString &base, bool fuse)
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to mount");
    const QString at = TreeBuilder(base).dir(QStringLiteral("mount-probe"));
    const NamespaceRun probe = runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        if (!fuse)
            return ::mount("tidewell-probe", QFile::encodeName(at).constData(), "tmpfs", 0, "mode=0755") == 0
                ? std::optional<QStringList>(QStringList{})
                : std::nullopt;
        ServingFuseMount mount;
        return mount.mount(QFile::encodeName(at)) ? std::optional<QStringList>(QStringList{}) : std::nullopt;
    });
    if (!probe.ran)
        return fuse ? QStringLiteral("cannot mount a FUSE file system in a mount namespace here")
                    : QStringLiteral("no mount namespaces here");
    return {};
}

} // namespace

// A program on a volume whose rename takes no flags (a FUSE file system of
// the test's own; the kernel's NFS client is another), copied into a point
// and thinned in place: the restore cannot exchange the two in one step, so
// it touches nothing at the program's place and says which volume and why.
// The thinned program stays byte for byte, the saved one in the point; a
// second try says the same.
TEST_F(FileBackupsThroughHelper, OnAVolumeThatCannotExchangeAThinnedProgramStaysAsItIs)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (const QString why = whyNoMounts(env().base(), true); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const QString volume = TreeBuilder(env().home()).dir(QStringLiteral("Applications"));
    ServingFuseMount mount;
    mount.addFile("Editor.app/Contents/MacOS/Editor", "FAT: every processor's slice", 0, 0755);
    mount.refuseRenameFlags();
    ASSERT_TRUE(mount.mount(QFile::encodeName(volume)));
    const QString program = volume + QStringLiteral("/Editor.app/Contents/MacOS/Editor");
    const QVFilesBackupUnitPtr unit = setAside({program}, 0);
    const QString copy = unit->descriptionsFilesForBackup().value(program)->temporaryFileLocationPath;
    // Thinned as the thinning does it: written beside, renamed over.
    const QString thinned = TreeBuilder(volume).file(QStringLiteral("Editor.app/Contents/MacOS/Editor1"), "THIN");
    ASSERT_EQ(::rename(QFile::encodeName(thinned).constData(), QFile::encodeName(program).constData()), 0);
    ASSERT_TRUE(unit->noteLeftInPlace(program));
    const std::string place = diskEntry(program);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Alert alert = restore({unit});
        EXPECT_EQ(alert.title, QStringLiteral("Redo Unsuccessful"));
        EXPECT_TRUE(alert.text.contains(program + QStringLiteral(" was not restored, and its copy stays in the restore point: ")
                                        + program + QStringLiteral(": The volume “") + volume
                                        + QStringLiteral("” cannot exchange two items in one step")))
            << qPrintable(alert.text);
        EXPECT_EQ(diskEntry(program), place);
        EXPECT_EQ(readAll(program), QByteArray("THIN"));
        EXPECT_EQ(readAll(copy), QByteArray("FAT: every processor's slice"));
        EXPECT_EQ(QDir(volume + QStringLiteral("/Editor.app/Contents/MacOS")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Editor")})
            << "the restore left something beside the program";
        EXPECT_TRUE(m_storage->backupsList().contains(unit));
    }
}

// Items set aside from a volume whose rename takes no flags (a FUSE file
// system of the test's own, as a pass-through or an exFAT stick is mounted;
// the kernel's NFS client is another): the restore puts a file and a folder
// back into their free places, each made exclusively there, and leaves the
// one whose place was taken since, naming that as its reason. Nothing of the
// helper's (no staging folder) stays on the volume.
TEST_F(FileBackupsThroughHelper, OnAVolumeWhoseRenameTakesNoFlagsItemsGoBackIntoFreePlacesOnly)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (const QString why = whyNoMounts(env().base(), true); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const QString volume = TreeBuilder(env().home()).dir(QStringLiteral("Volumes/stick"));
    ServingFuseMount mount;
    mount.addFile("Docs/report.txt", "the report", 0, 0644);
    mount.addFile("Docs/draft.txt", "the old draft", 0, 0644);
    mount.addFile("Album/one.jpg", QByteArray(61000, 'j'), 0, 0644);
    mount.refuseRenameFlags();
    ASSERT_TRUE(mount.mount(QFile::encodeName(volume)));
    const QString report = volume + QStringLiteral("/Docs/report.txt");
    const QString draft = volume + QStringLiteral("/Docs/draft.txt");
    const QString album = volume + QStringLiteral("/Album");
    const QVFilesBackupUnitPtr unit = setAside({report, draft, album});
    ASSERT_FALSE(QFileInfo::exists(report));
    const QString draftCopy = unit->descriptionsFilesForBackup().value(draft)->temporaryFileLocationPath;
    TreeBuilder(volume).file(QStringLiteral("Docs/draft.txt"), "the new draft");
    const auto newDraft = diskEntry(draft);

    const Alert alert = restore({unit});
    EXPECT_EQ(alert.title, QStringLiteral("Redo Unsuccessful"));
    EXPECT_TRUE(alert.text.contains(draft + QStringLiteral(" exists again: it was left as it is, and its copy stays in "
                                                           "the restore point.")))
        << qPrintable(alert.text);
    EXPECT_FALSE(alert.text.contains(QStringLiteral("cannot put an item in place"))) << qPrintable(alert.text);
    EXPECT_EQ(readAll(report), QByteArray("the report"));
    EXPECT_EQ(readAll(album + QStringLiteral("/one.jpg")), QByteArray(61000, 'j'));
    EXPECT_EQ(diskEntry(draft), newDraft);
    EXPECT_EQ(readAll(draftCopy), QByteArray("the old draft"));
    EXPECT_EQ(m_storage->backupsList().value(0) ? m_storage->backupsList().value(0)->descriptionsFilesForBackup().keys()
                                                 : QStringList(),
              QStringList{draft});
    QDirIterator onVolume(volume, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (onVolume.hasNext()) {
        const QString path = onVolume.next();
        EXPECT_FALSE(path.contains(QStringLiteral(".tidewell-"))) << "left on the volume: " << path.toStdString();
    }
}

// A file and a folder set aside from an exFAT stick (a real image through
// the FUSE driver Debian mounts such sticks with) into a restore point, then
// restored: both come back whole (sha256) into their free places, and no
// staging folder of the helper's is left on the stick.
TEST_F(FileBackupsThroughHelper, ItemsSetAsideFromAnExFatStickComeBackWhole)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount";
        if (const QString why = VolumeImage::cannotMount(VolumeKind::ExFat); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const QString volume = TreeBuilder(env().home()).dir(QStringLiteral("Volumes/stick"));
    VolumeImage image(VolumeKind::ExFat);
    ASSERT_TRUE(image.mount(env().base() + QStringLiteral("/stick.img"), volume));
    TreeBuilder stick(volume);
    const QString report = stick.file(QStringLiteral("Docs/report.txt"), "the report");
    const QString album = stick.dir(QStringLiteral("Album"));
    stick.file(QStringLiteral("Album/one.jpg"), QByteArray(61000, 'j'));
    stick.file(QStringLiteral("Album/two.jpg"), QByteArray(7000, 'k'));
    const std::string reportBefore = diskEntry(report).substr(diskEntry(report).find(" sha256 "));
    const std::string oneBefore = diskEntry(album + QStringLiteral("/one.jpg"));
    const QVFilesBackupUnitPtr unit = setAside({report, album});
    ASSERT_FALSE(QFileInfo::exists(report));
    ASSERT_FALSE(QFileInfo::exists(album));

    const Alert alert = restore({unit});
    EXPECT_EQ(alert.title, QStringLiteral("Undo Complete")) << qPrintable(alert.text);
    const std::string reportAfter = diskEntry(report);
    EXPECT_NE(reportAfter.find(" sha256 "), std::string::npos) << "not restored";
    if (reportAfter.find(" sha256 ") != std::string::npos) {
        EXPECT_EQ(reportAfter.substr(reportAfter.find(" sha256 ")), reportBefore);
    }
    const std::string oneAfter = diskEntry(album + QStringLiteral("/one.jpg"));
    EXPECT_EQ(oneAfter.substr(oneAfter.find(" sha256 ") + 1), oneBefore.substr(oneBefore.find(" sha256 ") + 1));
    EXPECT_EQ(readAll(album + QStringLiteral("/two.jpg")), QByteArray(7000, 'k'));
    EXPECT_TRUE(m_storage->backupsList().isEmpty()) << "the point stays listed";
    QDirIterator onVolume(volume, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (onVolume.hasNext()) {
        const QString path = onVolume.next();
        EXPECT_FALSE(path.contains(QStringLiteral(".tidewell-"))) << "left on the volume: " << path.toStdString();
    }
}

// A memory volume an item was set aside from, unmounted and mounted again at
// the same place, where the system gave the new mount the old one's device
// number: it is another volume all the same, so the item stays in its point,
// named, and nothing is written onto the new volume.
TEST_F(FileBackupsThroughHelper, AMemoryVolumeMountedAgainIsAnotherVolume)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (const QString why = whyNoMounts(env().base(), false); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const QString volume = TreeBuilder(env().home()).dir(QStringLiteral("Volumes/memory"));
    const QByteArray at = QFile::encodeName(volume);
    ASSERT_EQ(::mount("tidewell-test", at.constData(), "tmpfs", 0, "mode=0755"), 0);
    // However the test ends (a skip too): a folder still mounted on would
    // stay behind when the test's folder is removed.
    const auto unmount = qScopeGuard([&at] { ::umount2(at.constData(), MNT_DETACH); });
    const QString notes = TreeBuilder(volume).file(QStringLiteral("notes.txt"), "notes");
    struct stat first {};
    ASSERT_EQ(::stat(at.constData(), &first), 0);
    const QVFilesBackupUnitPtr unit = setAside({notes});
    const QString copy = unit->descriptionsFilesForBackup().value(notes)->temporaryFileLocationPath;
    ASSERT_EQ(::umount(at.constData()), 0);
    ASSERT_EQ(::mount("tidewell-test", at.constData(), "tmpfs", 0, "mode=0755"), 0);
    struct stat second {};
    ASSERT_EQ(::stat(at.constData(), &second), 0);
    if (second.st_dev != first.st_dev)
        GTEST_SKIP() << "the new mount got another device number here";

    const Alert alert = restore({unit});
    EXPECT_EQ(alert.title, QStringLiteral("Redo Unsuccessful"));
    EXPECT_TRUE(alert.text.contains(notes + QStringLiteral(" was not restored: its folder ") + volume
                                    + QStringLiteral(" is now another volume.")))
        << qPrintable(alert.text);
    EXPECT_TRUE(QDir(volume).isEmpty()) << "the restore wrote onto the new volume";
    EXPECT_EQ(readAll(copy), QByteArray("notes"));
}

// A volume mounted over an item's folder after the item was set aside: the
// restore leaves the item in its point, named ("its folder … is now another
// volume"), writes nothing onto that volume, and brings the item back once
// the volume is unmounted.
TEST_F(FileBackupsThroughHelper, AVolumeMountedOverAnItemsFolderKeepsTheItemInItsPoint)
{
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (const QString why = whyNoMounts(env().base(), false); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    TreeBuilder home(env().home());
    const QString log = home.file(QStringLiteral("Library/Logs/install.log"), "old log");
    const QString folder = home.path(QStringLiteral("Library/Logs"));
    const QVFilesBackupUnitPtr unit = setAside({log});
    const QString copy = unit->descriptionsFilesForBackup().value(log)->temporaryFileLocationPath;
    ASSERT_EQ(::mount("tidewell-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "mode=0755"), 0);

    const Alert alert = restore({unit});
    EXPECT_EQ(alert.title, QStringLiteral("Redo Unsuccessful"));
    EXPECT_TRUE(alert.text.contains(log + QStringLiteral(" was not restored: its folder ") + folder
                                    + QStringLiteral(" is now another volume. Its copy stays in the restore point.")))
        << qPrintable(alert.text);
    EXPECT_TRUE(alert.text.contains(QStringLiteral("unmount the volume mounted over it"))) << qPrintable(alert.text);
    EXPECT_TRUE(QDir(folder).isEmpty()) << "the restore wrote onto the volume";
    EXPECT_EQ(readAll(copy), QByteArray("old log"));
    EXPECT_TRUE(m_storage->backupsList().contains(unit));

    ASSERT_EQ(::umount(QFile::encodeName(folder).constData()), 0);
    const Alert again = restore({unit});
    EXPECT_EQ(again.title, QStringLiteral("Undo Complete")) << qPrintable(again.text);
    EXPECT_EQ(readAll(log), QByteArray("old log"));
    EXPECT_FALSE(m_storage->backupsList().contains(unit));
}
