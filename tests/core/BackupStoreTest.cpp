// The backup store against the real helper tool on a temporary root.

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/helper/HelperFixture.h"
#include "tests/support/FakeClock.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QFile>
#include <algorithm>
#include <atomic>

using namespace tw::test;

namespace {

QString writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
}

// A file that cannot be opened reads as a marker text that no test writes, so a missing file and
// an empty one stay apart in a failure message.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QVBackupOwner kOwner{QStringLiteral("63re80xj53"), QStringLiteral("Caches"), QStringLiteral("Caches_24x24")};

} // namespace

// Runs the manager and the storage against a live helper process. Answers arrive later through the
// event loop, so the methods that send requests wait up to 20 seconds for them before they return,
// and tests can then look at the disk directly. The index lives in a defaults domain of the test's
// own.
class BackupStoreTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        // A skip raised in the calls above ends only those calls, so this function has to look and
        // stop by itself.
        if (IsSkipped())
            return;
        // A new number per test gives each one its own domain, BackupStoreTest1, BackupStoreTest2
        // and so on, so no test reads an index another one saved.
        static std::atomic<int> counter{0};
        m_domain = QStringLiteral("com.zavrin.Tidewell.BackupStoreTest%1").arg(++counter);
        m_defaults = std::make_unique<tw::UserDefaults>(m_domain);
        m_files.setApplicationBundlePath(bundleCarryingHelper());
        // A fatal failure here keeps the test body from running, so no test meets the null storage
        // and manager that would remain.
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_manager = std::make_unique<QVFileBackupsManager>(m_storage.get());
    }

    void TearDown() override
    {
        // Taken down in reverse order of creation: the manager was given a bare pointer to the
        // storage, and the storage was built on the defaults and on m_files, which as a member
        // lasts longer still. After a skip the pointers are null and the resets do nothing.
        m_manager.reset();
        m_storage.reset();
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    // Sets items aside in a new unit and waits for every item's reply.
    QVFilesBackupUnitPtr backUp(const QStringList &paths, int *failures = nullptr)
    {
        QVFilesBackupUnitPtr unit = m_manager->createBackupForPlugin(kOwner);
        int replies = 0, failed = 0;
        QList<QUrl> urls;
        QList<tw::ListedEntry> listed; // as a tool's list shows them now
        for (const QString &path : paths) {
            urls.append(QUrl::fromLocalFile(path));
            listed.append(listedNow(path));
        }
        // The reply comes once per item, failed or not, and writes to locals of this function,
        // which is why the wait below comes before the return. The user info handed in has to come
        // back with each reply.
        unit->makeBackupForURLs(urls, 1, [&](const QUrl &, const tw::OptionalError &error, const QVariantMap &userInfo) {
            EXPECT_EQ(userInfo.value(QStringLiteral("from")).toString(), QStringLiteral("test"));
            ++replies;
            failed += error ? 1 : 0;
        }, {{QStringLiteral("from"), QStringLiteral("test")}}, listed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return replies == paths.size(); }, 20000));
        if (failures)
            *failures = failed;
        return unit;
    }

    // The helper's file manager works one request at a time, in order: once
    // this removal is answered, every removal sent before it has run.
    void drainHelper()
    {
        bool answered = false;
        const QString nothing = env().home() + QStringLiteral("/nothing-here");
        // Nothing exists at this path, so the error argument is of no interest; only the fact that
        // an answer came counts.
        m_files.removeFile(QUrl::fromLocalFile(nothing),
                           [&](const QUrl &, const tw::OptionalError &, const QVariantMap &) { answered = true; }, {},
                           listedNow(nothing));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    }

    QList<tw::Error> runAndWait(QVFileBackupsManager::FileOperationType type, const QVFilesBackupUnitPtr &unit)
    {
        // Unset means no answer yet, while an empty list is the answer for success; the two must
        // not be confused.
        std::optional<QList<tw::Error>> errors;
        m_manager->fileOperationType(type, unit, [&](const QList<tw::Error> &result) { errors = result; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return errors.has_value(); }, 20000)) << "the handler never ran";
        // After a timeout this too is an empty list; the failed expectation above is what tells it
        // from success.
        return errors.value_or(QList<tw::Error>{});
    }

    QString backupsFolder() const { return QVFileBackupsStorage::PellamyRootBackupsFolderPath(); }

    QString m_domain;
    std::unique_ptr<tw::UserDefaults> m_defaults;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_manager;
};

TEST_F(BackupStoreTest, UnitsCreatedInOneSecondGetConsecutiveSecondsAndFolders)
{
    FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0, 400), Qt::UTC));
    QSet<QString> folders;
    for (int i = 0; i < 4; ++i) {
        const QVFilesBackupUnitPtr unit = m_manager->createBackupForPlugin(kOwner);
        // Creation dates are whole seconds, and a unit whose second is taken moves on to the next
        // free one: the four get 12:00:00 to 12:00:03. Folders are named after the date, so equal
        // dates would make two units share a folder.
        EXPECT_EQ(unit->creationDate(), QDateTime(QDate(2026, 3, 1), QTime(12, 0, i), Qt::UTC));
        folders.insert(unit->rootFolderToStoreBackups());
    }
    EXPECT_EQ(folders.size(), 4);
    EXPECT_TRUE(folders.contains(backupsFolder() + QStringLiteral("/2026-03-01 12:00:03 +0000")));
    EXPECT_EQ(m_storage->backupsList().size(), 4);
    // Saved at once.
    EXPECT_FALSE(tw::UserDefaults::persistentDomain(m_domain).value(QVFileBackupsStorage::kIndexKey).toByteArray().isEmpty());
}

TEST_F(BackupStoreTest, AFailedItemLeavesNoRecordButKeepsItsNumberAndSize)
{
    const QString first = writeFile(env().home() + QStringLiteral("/Library/Caches/one"), "11111");
    const QString second = env().home() + QStringLiteral("/Library/Caches/gone");
    const QString third = writeFile(env().home() + QStringLiteral("/Library/Caches/sub/three"), "333");

    int failures = 0;
    const QVFilesBackupUnitPtr unit = backUp({first, second, third}, &failures);
    EXPECT_EQ(failures, 1);
    const auto records = unit->descriptionsFilesForBackup();
    EXPECT_EQ(QSet<QString>(records.keyBegin(), records.keyEnd()), (QSet<QString>{first, third}));
    // Three items were tried, so the count is 3 although only two records remain; the size is that
    // of the two copies, 5 + 3 = 8 bytes.
    EXPECT_EQ(unit->totalCountOfCreatedBackupFileInfos(), 3);
    EXPECT_EQ(unit->totalBackupSizeInBytes(), 8);
    // The mark stays unset rather than turning false; the next test shows it true when every item
    // succeeds.
    EXPECT_FALSE(unit->isCompletedUnit().has_value());
    // Each item has a numbered folder in the unit, with its full original path below that. The
    // third keeps number 3, although the second left nothing behind.
    EXPECT_EQ(records.value(third)->temporaryFileLocationPath, unit->rootFolderToStoreBackups() + QStringLiteral("/3") + third);
    EXPECT_EQ(contentsOf(records.value(third)->temporaryFileLocationPath), QByteArray("333"));
    // Setting an item aside moves it: nothing is left at its old place.
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(BackupStoreTest, ReloadKeepsTheIndexPrunesVanishedCopiesAndRemovesStrayFolders)
{
    const QString a = writeFile(env().home() + QStringLiteral("/a"), "aaaa");
    const QString b = writeFile(env().home() + QStringLiteral("/b"), "bb");
    const QVFilesBackupUnitPtr unit = backUp({a, b});
    EXPECT_EQ(unit->isCompletedUnit(), true);
    const QVFilesBackupUnitPtr emptied = backUp({writeFile(env().home() + QStringLiteral("/c"), "c")});
    ASSERT_TRUE(m_manager->saveBackupInfosIntoDisk());

    // By hand: one copy of the first unit and the only copy of the second go,
    // and a folder nobody listed appears.
    ASSERT_TRUE(QFile::remove(unit->descriptionsFilesForBackup().value(b)->temporaryFileLocationPath));
    ASSERT_TRUE(QDir(emptied->rootFolderToStoreBackups()).removeRecursively());
    const QString stray = backupsFolder() + QStringLiteral("/2001-01-01 00:00:00 +0000");
    writeFile(stray + QStringLiteral("/1/x"), "x");

    // A second storage on the same defaults plays the next start of the application: it knows only
    // what was saved.
    QVFileBackupsStorage reloaded(*m_defaults, &m_files);
    ASSERT_TRUE(reloaded.readBackupInfosFromDisk());
    const QList<QVFilesBackupUnitPtr> units = reloaded.backupsList();
    // The second unit has no copy left and is dropped; the first still has one of its two.
    ASSERT_EQ(units.size(), 1);
    const QVFilesBackupUnitPtr loaded = units.first();
    EXPECT_EQ(loaded->creationDate(), unit->creationDate());
    EXPECT_EQ(loaded->pluginOwnerIdentifier(), kOwner.identifier);
    EXPECT_EQ(loaded->pluginOwnerName(), kOwner.name);
    EXPECT_EQ(loaded->pluginOwnerIconName(), kOwner.iconName);
    EXPECT_EQ(loaded->rootFolderToStoreBackups(), unit->rootFolderToStoreBackups());
    // Losing b lowers the size from 6 to 4 bytes but leaves the count at 2, and the unit still
    // counts as completed.
    EXPECT_EQ(loaded->totalCountOfCreatedBackupFileInfos(), 2);
    EXPECT_EQ(loaded->totalBackupSizeInBytes(), 4);
    EXPECT_EQ(loaded->isCompletedUnit(), true);
    const auto records = loaded->descriptionsFilesForBackup();
    ASSERT_EQ(records.keys(), QStringList{a});
    // A record points back to its unit, and after loading that has to be the new object, not the
    // one it was saved from.
    EXPECT_EQ(records.value(a)->filesBackupUnitOwner(), loaded);

    // The helper runs removals of unrelated paths side by side: the stray
    // folder's removal is waited for itself, not for a later request's answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(stray); }, 20000)) << "the stray folder stayed";
    drainHelper();
    EXPECT_TRUE(QFileInfo::exists(unit->rootFolderToStoreBackups()));
}

TEST_F(BackupStoreTest, AnUndecodableIndexIsKeptAsideAndNothingIsRemoved)
{
    // A folder no index mentions. After a good load it would count as stray and be removed, so it
    // shows whether the sweep was held back.
    const QString unitFolder = backupsFolder() + QStringLiteral("/2026-01-01 10:00:00 +0000");
    writeFile(unitFolder + QStringLiteral("/1/Users/me/file"), "precious");
    // Two ways to be unreadable: bytes that are no archive, and a value that is not bytes at all.
    for (const QVariant &stored : {QVariant(QByteArray("not an archive")), QVariant(QStringLiteral("a string"))}) {
        SCOPED_TRACE(stored.typeName());
        m_defaults->setObject(QVFileBackupsStorage::kIndexKey, stored);

        EXPECT_FALSE(m_storage->readBackupInfosFromDisk());
        EXPECT_TRUE(m_storage->backupsList().isEmpty());
        // The value moves to a second key unchanged, so a new index written under the first one
        // does not overwrite it.
        EXPECT_EQ(m_defaults->objectForKey(QVFileBackupsStorage::kUnreadableIndexKey), stored);
        EXPECT_FALSE(m_defaults->objectForKey(QVFileBackupsStorage::kIndexKey).isValid());
        // A removal sent during the load would run only later, so checking without a wait could
        // pass for the wrong reason.
        drainHelper();
        EXPECT_EQ(contentsOf(unitFolder + QStringLiteral("/1/Users/me/file")), QByteArray("precious"));
    }

    // A missing index is simply empty.
    m_defaults->removeObject(QVFileBackupsStorage::kUnreadableIndexKey);
    EXPECT_TRUE(m_storage->readBackupInfosFromDisk());
    EXPECT_TRUE(m_storage->backupsList().isEmpty());
}

// A restore replaces nothing and goes only into folders that still exist:
// an item whose place holds something again, or whose folder is gone, stays
// in its restore point, which stays listed with just those items; the
// others come back.
TEST_F(BackupStoreTest, RestoreLeavesItemsWhosePlaceIsTakenOrWhoseFolderIsGone)
{
    const QString taken = writeFile(env().home() + QStringLiteral("/Documents/report.txt"), "original");
    const QString nested = writeFile(env().home() + QStringLiteral("/Library/Deep/Er/notes"), "notes");
    const QString plain = writeFile(env().home() + QStringLiteral("/Documents/plain.txt"), "plain");
    const QVFilesBackupUnitPtr unit = backUp({taken, nested, plain});
    ASSERT_EQ(unit->descriptionsFilesForBackup().size(), 3);
    const QString takenCopy = unit->descriptionsFilesForBackup().value(taken)->temporaryFileLocationPath;
    const QString nestedCopy = unit->descriptionsFilesForBackup().value(nested)->temporaryFileLocationPath;
    writeFile(taken, "someone else"); // the original path is occupied again
    // Snapshots of the newcomer and of the copy, compared after the restore to show that neither
    // was touched.
    const auto madeSince = diskSnapshot(taken);
    const auto takenAside = diskSnapshot(takenCopy);
    ASSERT_TRUE(QDir(env().home() + QStringLiteral("/Library/Deep")).removeRecursively());

    const QList<tw::Error> errors = runAndWait(QVFileBackupsManager::Restore, unit);
    // One error for each item left behind; plain came back and adds none.
    ASSERT_EQ(errors.size(), 2);
    // Builds the error expected for this path. The test relies on no order among the errors, so it
    // searches for this one and compares it field by field.
    const tw::Error left = QVFileBackupsManager::itemLeftError(taken);
    EXPECT_TRUE(std::any_of(errors.cbegin(), errors.cend(), [&](const tw::Error &error) {
        return error.domain == left.domain && error.code == left.code && error.localizedDescription == left.localizedDescription;
    }));
    EXPECT_EQ(left.localizedDescription,
              taken + QStringLiteral(" exists again: it was left as it is, and its copy stays in the restore point."));
    EXPECT_EQ(diskSnapshot(taken), madeSince);
    EXPECT_EQ(diskSnapshot(takenCopy), takenAside);
    EXPECT_FALSE(QFileInfo::exists(nested));
    EXPECT_EQ(contentsOf(nestedCopy), QByteArray("notes"));
    EXPECT_EQ(contentsOf(plain), QByteArray("plain"));
    EXPECT_FALSE(QVFilesBackupUnit::isDamaged(unit));
    EXPECT_TRUE(m_storage->backupsList().contains(unit));
    // Sorted so that the comparison does not hang on the map's order; Documents comes before
    // Library.
    QStringList kept = unit->descriptionsFilesForBackup().keys();
    kept.sort();
    EXPECT_EQ(kept, (QStringList{taken, nested}));
    drainHelper();
    EXPECT_TRUE(QFileInfo::exists(unit->rootFolderToStoreBackups()));
}

TEST_F(BackupStoreTest, DeleteRemovesTheCopiesAndTheUnit)
{
    const QString item = writeFile(env().home() + QStringLiteral("/old.log"), "log");
    const QVFilesBackupUnitPtr unit = backUp({item});
    const QString copy = unit->descriptionsFilesForBackup().value(item)->temporaryFileLocationPath;
    ASSERT_TRUE(QFileInfo::exists(copy));

    EXPECT_TRUE(runAndWait(QVFileBackupsManager::Delete, unit).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(item));
    EXPECT_TRUE(m_storage->backupsList().isEmpty());
}

// A record that points outside the Backups folder (at a user's file, say)
// is neither restored nor deleted: the unit stays, damaged, until its
// damaged items are deleted, which drops the record alone.
TEST_F(BackupStoreTest, RecordsOutsideTheBackupsFolderAreRefusedAndTheUnitStays)
{
    // The path ends in etc/passwd so that the first row's folder and original, put together, name
    // exactly this file; a delete that followed the record would destroy it.
    const QString outside = writeFile(env().home() + QStringLiteral("/outside/etc/passwd"), "keep me");
    struct Row {
        const char *name;
        QString folder;
        QString original;
    };
    const QVFilesBackupUnitPtr unit = m_manager->createBackupForPlugin(kOwner);
    // The copy's location is the folder and the original joined as plain text. The second row
    // therefore climbs with dot-dot inside the unit, and the third, lacking a slash, runs into
    // /2etc/passwd instead of a path below folder 2.
    const Row rows[] = {
        {"copy outside Backups", env().home() + QStringLiteral("/outside"), QStringLiteral("/etc/passwd")},
        {"dot-dot in the original", unit->rootFolderToStoreBackups() + QStringLiteral("/1"),
         QStringLiteral("/tmp/../etc/passwd")},
        {"relative original", unit->rootFolderToStoreBackups() + QStringLiteral("/2"), QStringLiteral("etc/passwd")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, so that the bad record never gets into unit itself, which has to stay empty for
        // the last check.
        QVFilesBackupUnitPtr bad = unit->copy();
        auto record = std::make_shared<QVFileBackupInfo>();
        record->originalFileLocationPath = row.original;
        record->folderInBackupUnitForStoringFileBackup = row.folder;
        record->temporaryFileLocationPath = row.folder + row.original;
        bad->addFileBackUpInfo(record);
        m_storage->addBackupUnit(bad);

        // Both are tried on the same unit, so the refused restore must not have taken it off the
        // list or dropped its record before the delete.
        for (auto type : {QVFileBackupsManager::Restore, QVFileBackupsManager::Delete}) {
            const QList<tw::Error> errors = runAndWait(type, bad);
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors.first().domain, QVFileBackupsManager::kErrorDomain);
        }
        EXPECT_TRUE(m_storage->backupsList().contains(bad));
        EXPECT_EQ(contentsOf(outside), QByteArray("keep me"));

        // The restore named the item damaged; deleting the damaged items
        // drops its record and touches nothing it points at.
        ASSERT_TRUE(QVFilesBackupUnit::isDamaged(bad));
        ASSERT_EQ(bad->damagedItems(), QStringList{row.original});
        std::optional<QList<tw::Error>> errors;
        m_manager->removeDamagedItemsOfBackUpUnit(bad, [&](const QList<tw::Error> &result) { errors = result; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.has_value(); }, 20000)) << "the handler never ran";
        EXPECT_TRUE(errors->isEmpty());
        EXPECT_EQ(contentsOf(outside), QByteArray("keep me"));
        EXPECT_TRUE(bad->descriptionsFilesForBackup().isEmpty());
        EXPECT_FALSE(QVFilesBackupUnit::isDamaged(bad));
        EXPECT_FALSE(m_storage->backupsList().contains(bad));
    }

    // A unit without records answers at once, without errors, and leaves.
    EXPECT_TRUE(runAndWait(QVFileBackupsManager::Restore, unit).isEmpty());
    EXPECT_FALSE(m_storage->backupsList().contains(unit));
}

TEST_F(BackupStoreTest, UnitsExpireAfterTheConfiguredNumberOfDays)
{
    const QDateTime now(QDate(2026, 5, 20), QTime(8, 0), Qt::UTC);
    struct Row {
        qint64 ageSeconds;
        std::optional<qint64> setting;
        bool expired;
    };
    // Without a setting a unit is kept ten days: one second past 864000 seconds it has expired,
    // one second short it has not. A setting of 3 moves the limit to 259200 seconds.
    const Row rows[] = {
        {10 * 86400 + 1, std::nullopt, true},
        {9 * 86400, std::nullopt, false},
        {10 * 86400 - 1, std::nullopt, false},
        {3 * 86400 + 1, 3, true},
        {2 * 86400, 3, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ageSeconds);
        if (row.setting)
            m_defaults->setInteger(QVFileBackupsStorage::kDaysToKeepKey, *row.setting);
        else
            m_defaults->removeObject(QVFileBackupsStorage::kDaysToKeepKey);
        const QVFilesBackupUnitPtr unit =
            QVFilesBackupUnit::create(now.addSecs(-row.ageSeconds), kOwner.identifier, kOwner.name, kOwner.iconName);
        // From here to the end of the round the current time is the moment the ages were counted
        // from.
        FakeClock clock(now);
        EXPECT_EQ(unit->isNeedToCleanup(m_storage->numberOfDaysToKeepBackups()), row.expired);
        m_storage->addBackupUnit(unit);
        // Units of earlier rows are still in the storage, so each row asks for its own unit and
        // not for a count.
        EXPECT_EQ(m_storage->listOfBackupUnitsNeedtoBeDeleted().contains(unit), row.expired);
    }
}

TEST_F(BackupStoreTest, AnIndexedFolderOutsideBackupsIsNeverDeleted)
{
    const QString item = writeFile(env().home() + QStringLiteral("/item.log"), "log");
    const QVFilesBackupUnitPtr unit = backUp({item});
    ASSERT_TRUE(m_manager->saveBackupInfosIntoDisk());

    // An edited index points the restore point at a folder of the user's.
    const QString precious = writeFile(env().home() + QStringLiteral("/Documents/keep.txt"), "keep");
    const QString folder = QFileInfo(precious).absolutePath();
    // The index is an archive in property list form whose values sit in a table named $objects, so
    // replacing the string that names the unit's folder there redirects the unit.
    QVariantMap archive = tw::propertyListFromData(m_defaults->dataForKey(QVFileBackupsStorage::kIndexKey)).toMap();
    QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    for (QVariant &object : objects) {
        if (object.toString() == QFileInfo(unit->rootFolderToStoreBackups()).fileName()) // stored relative
            object = folder;
    }
    archive.insert(QStringLiteral("$objects"), objects);
    m_defaults->setObject(QVFileBackupsStorage::kIndexKey,
                          tw::dataFromPropertyList(archive, tw::PropertyListFormat::Binary));

    QVFileBackupsStorage reloaded(*m_defaults, &m_files);
    ASSERT_TRUE(reloaded.readBackupInfosFromDisk());
    // If the redirected unit was loaded after all, removing it is what could delete the user's
    // folder; if it was set aside, the loop does nothing. The file has to survive either way.
    for (const QVFilesBackupUnitPtr &loaded : reloaded.backupsList()) {
        if (loaded->rootFolderToStoreBackups() == folder)
            reloaded.removeBackupUnit(loaded);
    }
    drainHelper();
    EXPECT_EQ(contentsOf(precious), QByteArray("keep"));
    // With a restore point set aside, the entries of the Backups folder that
    // no index lists are not swept: the point's own folder there stays. A
    // removal inside it is answered only after any removal of it.
    bool answered = false;
    m_files.removeFile(QUrl::fromLocalFile(unit->rootFolderToStoreBackups() + QStringLiteral("/nothing-here")),
                       [&](const QUrl &, const tw::OptionalError &, const QVariantMap &) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_TRUE(QFileInfo::exists(unit->rootFolderToStoreBackups())) << "the sweep ran with a restore point set aside";
}

TEST_F(BackupStoreTest, RestorePointsSurviveAHomeMovedElsewhere)
{
    const QString item = writeFile(env().home() + QStringLiteral("/notes.txt"), "notes");
    const QVFilesBackupUnitPtr unit = backUp({item});
    ASSERT_TRUE(m_manager->saveBackupInfosIntoDisk());
    const QString unitName = QFileInfo(unit->rootFolderToStoreBackups()).fileName();
    // Released while the old home still stands, so nothing bound to it acts after the move. The
    // resets in TearDown then find null pointers.
    m_manager.reset();
    m_storage.reset();
    m_defaults.reset();

    // The home folder moves; the index moves with it.
    const QString movedHome = env().base() + QStringLiteral("/moved-home");
    ASSERT_TRUE(QDir().rename(env().home(), movedHome));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(movedHome));
    {
        // Built on the same domain in a block of their own, so that both are gone before HOME is
        // put back.
        tw::UserDefaults defaults(m_domain);
        QVFileBackupsStorage reloaded(defaults, &m_files);
        ASSERT_TRUE(reloaded.readBackupInfosFromDisk());
        const QList<QVFilesBackupUnitPtr> units = reloaded.backupsList();
        EXPECT_EQ(units.size(), 1);
        if (!units.isEmpty()) {
            // The root folder follows the new home, which works because the index stores it as a
            // name and not as an absolute path.
            EXPECT_EQ(units.first()->rootFolderToStoreBackups(),
                      QVFileBackupsStorage::PellamyRootBackupsFolderPath() + QLatin1Char('/') + unitName);
            // A record whose copy cannot be found is pruned, so 1 also means that the copy was
            // looked for under the new home.
            EXPECT_EQ(units.first()->descriptionsFilesForBackup().size(), 1);
        }
        drainHelper();
        EXPECT_TRUE(QFileInfo::exists(QVFileBackupsStorage::PellamyRootBackupsFolderPath() + QLatin1Char('/') + unitName))
            << "a restore point's folder was removed";
    }
    // The variable and the folder go back together, so that TearDown finds the home under its
    // usual path.
    qputenv("HOME", oldHome);
    ASSERT_TRUE(QDir().rename(movedHome, env().home()));
}
