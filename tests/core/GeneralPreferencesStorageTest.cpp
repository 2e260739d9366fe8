// General settings: registration, the cleaner-state overlay, legacy
// retention, the settings version, first-launch detection and the backup
// switches that reach the defaults only when saved.

#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"

#include <QSignalSpy>

namespace {

// Runs the settings storage against a real defaults domain and compares three views of it: the
// storage's getters, the live defaults object and the persisted domain that another process would
// read. Calling start() again replaces the defaults object, so it plays the part of a relaunch,
// and what the earlier run had not written is gone. Tests that need old settings seed the domain
// with store() before the first start(), because the storage reads and migrates them while it is
// being constructed.
const QString kDomain = QStringLiteral("com.zavrin.Tidewell.settings-test");

class GeneralPreferencesStorageTest : public tw::test::TempEnvironmentTest {
protected:
    // A new "process start": fresh defaults objects over the same file.
    std::unique_ptr<OPXGeneralPreferencesStorage> start()
    {
        // Kept in the fixture, not in a local, so that the defaults outlive this call and a test
        // can inspect the same object the storage was given.
        defaults = std::make_unique<tw::UserDefaults>(kDomain);
        return std::make_unique<OPXGeneralPreferencesStorage>(*defaults);
    }
    // What another process would read from the domain file.
    QVariantMap stored() const { return tw::UserDefaults::persistentDomain(kDomain); }
    // Adds or overwrites the given keys and leaves the others as they are, so a domain seeded
    // twice in one test keeps what the first round left. The failed ASSERT would leave this helper
    // alone, not the calling test.
    void store(const QVariantMap &values)
    {
        tw::UserDefaults writer(kDomain);
        for (auto it = values.begin(); it != values.end(); ++it)
            writer.setObject(it.key(), it.value());
        // Writes the values out before start() opens its own defaults object over the same domain.
        ASSERT_TRUE(writer.synchronize());
    }

    // A fixed time lets the install date be compared exactly.
    tw::test::FakeClock clock{QDateTime(QDate(2026, 2, 1), QTime(9, 30), Qt::UTC)};
    std::unique_ptr<tw::UserDefaults> defaults;
};

TEST_F(GeneralPreferencesStorageTest, FirstAndSecondLaunch)
{
    auto storage = start();
    EXPECT_TRUE(storage->isFirstLaunch());
    EXPECT_EQ(storage->installDate(), clock.now());
    EXPECT_EQ(storage->preferencesVersion(), QStringLiteral("1"));
    // Read before the test calls synchronize(): the launch flag and the version are already
    // persisted when the constructor returns.
    EXPECT_EQ(stored().value(QStringLiteral("isFirstLaunch")).toBool(), true);
    EXPECT_EQ(stored().value(QStringLiteral("OPXPreferencesVersion")).toString(), QStringLiteral("1"));
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("FastCleanUpPlugin")),
              OPXGeneralPreferencesStorage::defaultFastCleanupStates());
    // Pins the number of registered defaults; adding or dropping one means changing this number
    // too.
    EXPECT_EQ(OPXGeneralPreferencesStorage::defaultValues().size(), 17);

    // Registered values.
    EXPECT_TRUE(storage->isMenuApplicationEnabled());
    EXPECT_TRUE(storage->allowTracking());
    EXPECT_TRUE(storage->showsReminderWindow());
    EXPECT_FALSE(storage->requestsUserAttention());
    EXPECT_EQ(storage->requestUserAttentionType(), 10u);
    EXPECT_EQ(storage->requestUserAttentionFrequency(), 0);
    EXPECT_EQ(storage->numberOfDaysToKeepBackups(), 10u);
    EXPECT_TRUE(storage->needToCreateBackupsForFilesFinderPlugin());
    EXPECT_TRUE(storage->needToCreateBackupsForZuriZodarezerazPlugin());
    defaults->synchronize();

    // One day later, an install date written again would read 2 February and fail the comparison
    // with 1 February.
    clock.advance(86400);
    storage = start();
    // The file holds true for this key after the first run, yet the second run reports false, so
    // the getter does not simply echo what was stored.
    EXPECT_FALSE(storage->isFirstLaunch());
    EXPECT_EQ(storage->installDate(), QDateTime(QDate(2026, 2, 1), QTime(9, 30), Qt::UTC));
    storage = start();
    EXPECT_FALSE(storage->isFirstLaunch());
}

TEST_F(GeneralPreferencesStorageTest, StoredCleanerStatesOverlayTheDefaults)
{
    store({{QStringLiteral("FastCleanUpPlugin"),
            QVariantMap{{QStringLiteral("44xx00xx44"), qint64(0)}, {QStringLiteral("SomethingElse"), qint64(1)}}}});
    auto storage = start();
    const QVariantMap states = defaults->dictionaryForKey(QStringLiteral("FastCleanUpPlugin"));
    // Two of the ten entries come from the file, so the other eight must have been filled in from
    // the defaults.
    EXPECT_EQ(states.size(), 10);
    EXPECT_EQ(states.value(QStringLiteral("44xx00xx44")).toInt(), 0);
    // A name stored by the user survives the merge.
    EXPECT_EQ(states.value(QStringLiteral("SomethingElse")).toInt(), 1);
    // Not in the stored map, so the 1 comes from the defaults; a missing entry would convert to 0.
    EXPECT_EQ(states.value(QStringLiteral("iOSPhotoCacheItemsPlugin")).toInt(), 1);
}

TEST_F(GeneralPreferencesStorageTest, CleanerStatesOfTheWrongKindBecomeTheDefaults)
{
    // Bytes where a dictionary is expected: nothing can be merged, so the result has to equal the
    // defaults exactly.
    store({{QStringLiteral("FastCleanUpPlugin"), QByteArray("bplist00-archive")}});
    auto storage = start();
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("FastCleanUpPlugin")),
              OPXGeneralPreferencesStorage::defaultFastCleanupStates());
}

TEST_F(GeneralPreferencesStorageTest, LegacyRetentionIsCarriedOverAndRemoved)
{
    struct Row { QVariant legacy; quint64 expectedDays; };
    // Each row starts from a current value of 14 days. An archived 30 replaces it, while an
    // archived 0 and bytes that cannot be decoded leave 14 standing.
    const Row rows[] = {
        {tw::KeyedArchiver::archivedData(qint64(30)), 30},
        {tw::KeyedArchiver::archivedData(qint64(0)), 14},          // 0 keeps the current value
        {QByteArray("not an archive"), 14},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expectedDays);
        // Both keys are written again for each row, since the previous round removed the legacy
        // one and the first round turned 14 into 30.
        store({{QStringLiteral("numberOfDaysToKeepBackups"), qint64(14)},
               {QStringLiteral("numberOfDaysToKeepBackupsInfoData"), row.legacy}});
        auto storage = start();
        EXPECT_EQ(storage->numberOfDaysToKeepBackups(), row.expectedDays);
        // The legacy key goes even when its value was not used, so a later start does not meet it
        // again.
        EXPECT_FALSE(defaults->objectForKey(QStringLiteral("numberOfDaysToKeepBackupsInfoData")).isValid());
        defaults->synchronize();
        EXPECT_FALSE(stored().contains(QStringLiteral("numberOfDaysToKeepBackupsInfoData")));
    }
}

TEST_F(GeneralPreferencesStorageTest, AnyOtherSettingsVersionIsRewritten)
{
    // The stored version is higher than the one written back, so the rewrite is not limited to
    // older versions. The launch flag is stored as false and must still count as an earlier
    // launch.
    store({{QStringLiteral("OPXPreferencesVersion"), QStringLiteral("2")}, {QStringLiteral("isFirstLaunch"), false}});
    auto storage = start();
    EXPECT_EQ(stored().value(QStringLiteral("OPXPreferencesVersion")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(storage->isFirstLaunch());
}

TEST_F(GeneralPreferencesStorageTest, BackupSwitchesReachTheDefaultsOnlyWhenSaved)
{
    store({{QStringLiteral("needToCreateBackupsForFilesFinderPluginData"), QStringLiteral("garbage")},
           {QStringLiteral("needToCreateBackupsForDiskUsagePluginData"), false},
           {QStringLiteral("UIID"), QStringLiteral("legacy-id")}});
    QObject observer;
    int reloads = 0;
    // Registered before start() because the notification is posted during construction; the count
    // is checked before any further start() could add to it.
    tw::NotificationCenter::defaultCenter().addObserver(
        &observer, kOPXReloadNeedToCreateBackupsCheckBoxNotification, nullptr,
        [&reloads](const tw::Notification &) { ++reloads; });

    auto storage = start();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(storage->needToCreateBackupsForFilesFinderPlugin()); // not a Boolean: on
    EXPECT_FALSE(storage->needToCreateBackupsForDiskUsagePlugin());
    EXPECT_EQ(storage->trackingValue(), QStringLiteral("legacy-id"));

    storage->setNeedToCreateBackupsForCacheCleanerPlugin(false);
    // Even an explicit synchronize() writes nothing for the switch, which shows that the setter
    // changed the storage's own state and not the defaults.
    defaults->synchronize();
    EXPECT_FALSE(stored().contains(QStringLiteral("needToCreateBackupsForCacheCleanerPluginData")));

    // A run that ends without the quit path loses the change.
    storage = start();
    EXPECT_TRUE(storage->needToCreateBackupsForCacheCleanerPlugin());

    // Set again, because the new storage came up with the default value.
    storage->setNeedToCreateBackupsForCacheCleanerPlugin(false);
    // The file is read straight afterwards, so saveSettings() has to persist the values itself.
    storage->saveSettings();
    const QVariantMap saved = stored();
    EXPECT_EQ(saved.value(QStringLiteral("needToCreateBackupsForCacheCleanerPluginData")), QVariant(false));
    // Saving covers switches nobody touched: the unreadable string has become a real Boolean.
    EXPECT_EQ(saved.value(QStringLiteral("needToCreateBackupsForFilesFinderPluginData")), QVariant(true));
    EXPECT_EQ(saved.value(QStringLiteral("needToCreateBackupsForDiskUsagePluginData")), QVariant(false));
    EXPECT_EQ(start()->needToCreateBackupsForCacheCleanerPlugin(), false);
}

TEST_F(GeneralPreferencesStorageTest, EmptiedRetentionFieldRestoresTheDefault)
{
    auto storage = start();
    // Both spies are attached before the first change, so they count the setter's signals as well
    // as those of the reset.
    QSignalSpy before(storage.get(), &OPXGeneralPreferencesStorage::numberOfDaysToKeepBackupsWillChange);
    QSignalSpy after(storage.get(), &OPXGeneralPreferencesStorage::numberOfDaysToKeepBackupsChanged);
    storage->setNumberOfDaysToKeepBackups(45);
    EXPECT_EQ(storage->numberOfDaysToKeepBackups(), 45u);
    storage->setNilValueForKey(QStringLiteral("numberOfDaysToKeepBackups"));
    EXPECT_EQ(storage->numberOfDaysToKeepBackups(), 10u);
    // One from setting 45 and one from the reset to 10; each change sends both signals.
    EXPECT_EQ(before.count(), 2);
    ASSERT_EQ(after.count(), 2);
    EXPECT_EQ(after.last().at(0).toULongLong(), 10u);
    storage->setNilValueForKey(QStringLiteral("allowTracking")); // no default of that name: ignored
    EXPECT_TRUE(storage->allowTracking());
}

} // namespace
