// The driver: the nine cleaners, the enabled set from "FastCleanUpPlugin",
// sums and states, the backup switch; the Quick Cleanup preferences; and the
// scanning/removing counts the tool shows.

#include "QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupActivity.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/OPXConstants.h"

using namespace tw::test;

namespace {

// Drives the manager that owns the nine cleaners, from choosing the enabled ones to scanning and
// adding up their items. The enabled set comes from a list given to the constructor or else from a
// dictionary in the stored preferences. Scans run on the manager's queue, and tests learn of their
// end through notifications. The preferences work through one shared defaults object, so a test
// that swaps it must put the fixture's back. The activity counter is tested apart from the
// manager, with notifications posted by hand. The list here fixes the order in which the cleaners
// are expected.
const QStringList kOrder{
    QStringLiteral("BrokenPreferences"), QStringLiteral("LeftoverItemsPlugin"),
    QStringLiteral("LeftoverLoginItemsPlugin"), QStringLiteral("44xx00xx44"),
    QStringLiteral("11xx00xx11"), QStringLiteral("55xx00xx55"),
    QStringLiteral("66xx00xx66"), QStringLiteral("1515xx00xx1515"),
    QStringLiteral("iOSPhotoCacheItemsPlugin")};

// Keeps the order of the plugins, so comparing the result checks order and membership at once.
QStringList identifiers(const QList<OPXQuickCleanupPlugin *> &plugins)
{
    QStringList result;
    for (OPXQuickCleanupPlugin *plugin : plugins)
        result.append(plugin->identifier());
    return result;
}

} // namespace

class QuickCleanupDriver : public QuickCleanupTest {};

TEST_F(QuickCleanupDriver, NineCleanersInOrderOnTheirQueue)
{
    // An empty list enables no cleaner, but they are still created and listed.
    OPXQuickCleanupManager manager(QStringList{});
    EXPECT_EQ(identifiers(manager.plugins()), kOrder);
    EXPECT_EQ(manager.queue().name(), QStringLiteral("com.orlanex.QuickCleanup"));
    EXPECT_EQ(manager.queue().maxConcurrentOperationCount(), 2);
    // Compared by address: the cleaners share the manager's own queue, so its limit of two holds
    // across them together.
    for (OPXQuickCleanupPlugin *plugin : manager.plugins())
        EXPECT_EQ(plugin->queue(), &manager.queue());
}

TEST_F(QuickCleanupDriver, EnabledSetComesFromTheStoredDictionary)
{
    struct Case {
        const char *label;
        QVariant stored;
        QStringList enabled;
    };
    // Any non-zero number enables a cleaner, as the 2 shows, and so does a plain true. A name that
    // belongs to no cleaner is passed over, and a missing dictionary enables none.
    const QList<Case> cases{
        {"missing", QVariant(), {}},
        {"2 enables, 0 disables, unknown ignored",
         QVariantMap{{QStringLiteral("55xx00xx55"), 2}, {QStringLiteral("66xx00xx66"), 0},
                     {QStringLiteral("NoSuchCleaner"), 1}, {QStringLiteral("1515xx00xx1515"), true}},
         {QStringLiteral("55xx00xx55"), QStringLiteral("1515xx00xx1515")}},
        {"all on", [] {
             QVariantMap all;
             for (const QString &id : kOrder)
                 all.insert(id, 1);
             return QVariant(all);
         }(), kOrder},
    };
    // A domain where the general settings have registered nothing.
    tw::UserDefaults bare(QStringLiteral("test.quickcleanup.bare.") + QUuid::createUuid().toString(QUuid::Id128));
    // The pointer is shared by the whole process and refers to a local object here, so it has to
    // be set back before this test returns.
    OPXQuickCleanupPreferences::setDefaults(&bare);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        bare.setObject(QStringLiteral("FastCleanUpPlugin"), c.stored);
        // Built after the value is stored, and without a list, which is what makes it use the
        // dictionary.
        OPXQuickCleanupManager manager;
        // The result follows the cleaners' own order, not the dictionary's, which sorts by key and
        // would put 1515 before 55.
        EXPECT_EQ(identifiers(manager.enabledPlugins()), c.enabled);
    }
    OPXQuickCleanupPreferences::setDefaults(&defaults());

    // An explicit list wins over the stored dictionary.
    OPXQuickCleanupManager onlyCaches(QStringList{QStringLiteral("55xx00xx55")});
    EXPECT_EQ(identifiers(onlyCaches.enabledPlugins()), QStringList{QStringLiteral("55xx00xx55")});
}

TEST_F(QuickCleanupDriver, NoEnabledCleanerMeansNothingToDo)
{
    OPXQuickCleanupManager manager(QStringList{});
    manager.scan();
    EXPECT_EQ(manager.queue().operationCount(), 0);
    // With nothing enabled the manager counts as finished and completed straight away, without an
    // operation and with a finished count of 0, so nobody waits for a stop that will not come.
    EXPECT_TRUE(manager.isFinished());
    EXPECT_TRUE(manager.isCompleted());
    EXPECT_FALSE(manager.isScanning());
    EXPECT_EQ(manager.itemsCount() + manager.itemsSize() + manager.checkedCount() + manager.checkedSize(), 0u);
    EXPECT_EQ(manager.finishedCount(), 0u);
}

TEST_F(QuickCleanupDriver, BackupSwitchReachesEveryCleanerButJunk)
{
    // Only one cleaner is enabled, yet the backup switch has to reach the disabled ones too.
    OPXQuickCleanupManager manager(QStringList{QStringLiteral("55xx00xx55")});
    // Switching off first makes the next call a real change, whatever value the cleaners started
    // with.
    manager.setDoesBackup(false);
    manager.setDoesBackup(true);
    for (OPXQuickCleanupPlugin *plugin : manager.plugins()) {
        SCOPED_TRACE(plugin->identifier().toStdString());
        EXPECT_EQ(plugin->doesBackup(), plugin->identifier() != QStringLiteral("1515xx00xx1515"));
    }
    // The keys must match the stored names letter for letter, so their spelling here is part of
    // what is tested.
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("needToCreateBackupsForBrokenPreferencesPlugin")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("needToCreateBackupsFoLeftoverItemsPlugin")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("needToCreateBackupsForiOSPhotoCachPlugin")));
    EXPECT_TRUE(preferences().needToCreateBackupsForCacheCleanerPlugin());
    EXPECT_TRUE(preferences().needToCreateBackupsForLanguagesCutterPlugin());

    manager.setDoesBackup(false);
    for (OPXQuickCleanupPlugin *plugin : manager.plugins())
        EXPECT_FALSE(plugin->doesBackup());
}

TEST_F(QuickCleanupDriver, ScansTheEnabledCleanersAndSumsTheirItems)
{
    // What should be found is 1000 + 200 + 30 + 4 = 1234 bytes in four items. The 5000 bytes in
    // the second cache folder are left out, and the 30 come from the system root and not the home
    // folder.
    home().fileOfSize(QStringLiteral("Library/Caches/com.example.a/blob"), 1000);
    home().fileOfSize(QStringLiteral("Library/Caches/com.spotify.client/blob"), 5000);
    home().fileOfSize(QStringLiteral("Library/Logs/app.log"), 200);
    TreeBuilder(env().root()).fileOfSize(QStringLiteral("Library/Logs/system.log"), 30);
    home().fileOfSize(QStringLiteral(".Trash/old.zip"), 4);

    OPXQuickCleanupManager manager(QStringList{QStringLiteral("55xx00xx55"), QStringLiteral("66xx00xx66"),
                                               QStringLiteral("1515xx00xx1515")});
    NotificationRecorder recorder;
    manager.scan();
    // One stop is expected from each of the three enabled cleaners; fewer would mean that the sums
    // are read too early.
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop")) == 3; }));

    EXPECT_TRUE(manager.isCompleted());
    EXPECT_EQ(manager.finishedCount(), 3u);
    EXPECT_EQ(manager.itemsCount(), 4u);
    EXPECT_EQ(manager.itemsSize(), 1234u);
    // Equal to the full size, so the items found start out marked.
    EXPECT_EQ(manager.checkedSize(), 1234u);
    EXPECT_TRUE(manager.containsCheckedItems());
    // Never-scanned disabled cleaners take no part.
    EXPECT_FALSE(manager.pluginWithIdentifier(QStringLiteral("BrokenPreferences"))->isFinished());

    manager.reset();
    EXPECT_FALSE(manager.containsItems());
}

TEST_F(QuickCleanupDriver, PreferencesStartEmpty)
{
    EXPECT_FALSE(OPXQuickCleanupPreferences::lastScanDate().isValid());
    EXPECT_EQ(OPXQuickCleanupPreferences::spaceRecovered(), 0u);
    EXPECT_EQ(OPXQuickCleanupPreferences::lastScanResult(), 0u);
    // Unlike the other values, this one is on until it is switched off.
    EXPECT_TRUE(OPXQuickCleanupPreferences::shouldPrompt());

    const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    OPXQuickCleanupPreferences::setLastScanDate(when);
    // Larger than 4294967295, so a value cut down to 32 bits on its way through the preferences
    // would be noticed.
    OPXQuickCleanupPreferences::setLastScanResult(Q_UINT64_C(5000000000));
    OPXQuickCleanupPreferences::setShouldPrompt(false);
    EXPECT_EQ(OPXQuickCleanupPreferences::lastScanDate(), when);
    EXPECT_EQ(OPXQuickCleanupPreferences::lastScanResult(), Q_UINT64_C(5000000000));
    EXPECT_FALSE(OPXQuickCleanupPreferences::shouldPrompt());
}

TEST_F(QuickCleanupDriver, ActivityCountsNeverGoBelowZero)
{
    // Makes the removing flag settable from the test, so no real removal is needed.
    class Flip : public OPXQuickCleanupPlugin {
    public:
        using OPXQuickCleanupPlugin::setRemoving;
    };
    OPXQuickCleanupActivity activity;
    Flip a, b;
    // Only the first cleaner is observed. Starts and stops of the second are counted below all the
    // same, so scans are followed through the notification center.
    activity.observe(&a);
    auto &center = tw::NotificationCenter::defaultCenter();

    center.postNotification(QStringLiteral("PluginDidStop"), &a); // stop without start
    EXPECT_EQ(activity.scanningInProgressCounter(), 0u);
    center.postNotification(QStringLiteral("PluginDidStart"), &a);
    center.postNotification(QStringLiteral("PluginDidStart"), &b);
    center.postNotification(QStringLiteral("PluginDidStop"), &a);
    // A second stop from the same cleaner changes nothing. A bare counter would go from 2 to 0
    // here, although the other cleaner is still scanning.
    center.postNotification(QStringLiteral("PluginDidStop"), &a);
    EXPECT_EQ(activity.scanningInProgressCounter(), 1u); // b still scans
    center.postNotification(QStringLiteral("PluginDidStop"), &b);
    EXPECT_EQ(activity.scanningInProgressCounter(), 0u);

    a.setRemoving(true);
    // Repeating a state is not a new event: the count stays at 1 here and does not fall below 0
    // after the second switch-off.
    a.setRemoving(true);
    EXPECT_EQ(activity.removingInProgressCounter(), 1u);
    a.setRemoving(false);
    a.setRemoving(false);
    EXPECT_EQ(activity.removingInProgressCounter(), 0u);
}
