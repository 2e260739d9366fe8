// The tool registry and the tool base class.
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"
#include "core/OPXConstants.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "Classes/AppDelegate/ui/OPXApplicationTools.h"
#include "core/ui/Plugins/QVPluginManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Flattens tools to their identifiers in list order, so one comparison against an expected list
// catches a missing, extra, repeated or misplaced tool.
QStringList identifiersOf(const QList<OPXPluginViewController *> &tools)
{
    QStringList ids;
    for (auto *tool : tools)
        ids << tool->identifier();
    return ids;
}

struct RegistryCase {
    bool hasBattery;
    QStringList order;
    // Serves twice per row: as the whole optimisation group and as the tail of the overall
    // registration order.
    QStringList optimisation;
};

} // namespace

TEST(ShellRegistry, RegistersInFixedOrderAndFilesUnderGroups)
{
    // These two lists do not depend on the battery, so both rows share them, each as a group's
    // contents and as a slice of the full order.
    const QStringList security{kOPXShredderPluginIdentifier, kOPXFreeSpaceCleanerPluginIdentifier};
    const QStringList fastCleaning{kOPXQuickCleanupPluginIdentifier, kOPXDuplicatesPluginIdentifier,
                                   kOPXFilesFinderPluginIdentifier, kOPXDiskUsagePluginIdentifier,
                                   kOPXUninstallerPluginIdentifier, QVFileBackupsPlugin::kIdentifier};
    // The rows differ only in the battery tool, which sits between default apps and maintenance;
    // without it the other tools keep their relative order.
    const RegistryCase cases[] = {
        {true, {}, {kOPXLoginItemsPluginIdentifier, kOPXDefaultAppsPluginIdentifier,
                    kOPXBatteryPluginIdentifier, kOPXMaintenancePluginIdentifier}},
        {false, {}, {kOPXLoginItemsPluginIdentifier, kOPXDefaultAppsPluginIdentifier,
                     kOPXMaintenancePluginIdentifier}},
    };
    // Tools write their settings files as they are made: keep them in a temporary home.
    const tw::test::TempEnvironment env;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.hasBattery ? "with battery" : "without battery");
        // Counts calls to the battery probe. The lambda captures it by reference, and the check
        // right after construction requires that building the registry asked exactly once.
        int asked = 0;
        QVPluginManager registry(OPXApplicationTools([&] { ++asked; return row.hasBattery; }));
        EXPECT_EQ(asked, 1);

        // One status tool, two security, six fast cleaning, then four or three optimisation tools:
        // 13 entries with a battery, 12 without.
        const QStringList expectedOrder =
            QStringList{kOPXStatusPluginIdentifier} + security + fastCleaning + row.optimisation;
        EXPECT_EQ(identifiersOf(registry.plugins()), expectedOrder);

        EXPECT_EQ(identifiersOf(registry.listOfPluginsForType(QVPluginManager::kStatusGroup)),
                  QStringList{kOPXStatusPluginIdentifier});
        EXPECT_EQ(identifiersOf(registry.listOfPluginsForType(QVPluginManager::kSecurityGroup)), security);
        EXPECT_EQ(identifiersOf(registry.listOfPluginsForType(QVPluginManager::kFastCleaningGroup)),
                  fastCleaning);
        EXPECT_EQ(identifiersOf(registry.listOfPluginsForType(QVPluginManager::kOptimizationGroup)),
                  row.optimisation);
        EXPECT_EQ(registry.countOfPluginsForType(QVPluginManager::kOptimizationGroup),
                  row.optimisation.size());

        // The laptop group never gets an entry, so the sidebar lists the first four groups.
        EXPECT_EQ(registry.countOfPluginTypes(), 4);
        EXPECT_EQ(registry.countOfPluginsForType(QVPluginManager::kLaptopGroup), 0);
        EXPECT_TRUE(registry.listOfPluginsForType(QVPluginManager::kLaptopGroup).isEmpty());
        // The static list of types still includes the laptop group, hence 5 here against 4 for the
        // groups that hold tools.
        EXPECT_EQ(QVPluginManager::pluginTypes().size(), 5);

        EXPECT_EQ(registry.pluginWithIdentifier(kOPXBatteryPluginIdentifier) != nullptr, row.hasBattery);
        for (auto *tool : registry.plugins()) {
            // Looking a tool up by its own identifier must give back the same pointer, which would
            // fail for one of two tools sharing an identifier.
            EXPECT_EQ(registry.pluginWithIdentifier(tool->identifier()), tool);
            EXPECT_EQ(tool->pluginManager(), &registry);
            EXPECT_FALSE(tool->name().isEmpty()) << tool->identifier().toStdString();
            EXPECT_FALSE(tool->screenName().isEmpty()) << tool->identifier().toStdString();
        }
    }
}

TEST(ShellRegistry, UnregisteredIdentifiersFindNothing)
{
    // Declared before the registry, so it is destroyed after it and the temporary home outlasts
    // the tools.
    const tw::test::TempEnvironment env;
    // Answering true registers the battery tool too, so the lookups below run against the larger
    // set.
    QVPluginManager registry(OPXApplicationTools([] { return true; }));
    const QString missing[] = {
        kOPXAntiTheftPluginIdentifier, kOPXBrokenPreferencesCleanerIdentifier,
        kOPXLeftoverItemsCleanerIdentifier, kOPXLeftoverLoginItemsCleanerIdentifier,
        kOPXBinariesCleanerIdentifier, kOPXLanguagesCleanerIdentifier, kOPXCachesCleanerIdentifier,
        kOPXLogsCleanerIdentifier, kOPXJunkFilesCleanerIdentifier, kOPXiOSPhotoCacheCleanerIdentifier,
        QString(), QStringLiteral(""), QStringLiteral("1212xx00xx1212"),
    };
    for (const QString &id : missing)
        EXPECT_EQ(registry.pluginWithIdentifier(id), nullptr) << id.toStdString();
}

TEST(ShellPluginBase, EverySetterNotifiesEvenWithoutChange)
{
    OPXPluginViewController tool;
    // A spy records only signals emitted after it is built, so all three come before the first
    // setter call.
    QSignalSpy scanning(&tool, &OPXPluginViewController::scanningChanged);
    QSignalSpy removing(&tool, &OPXPluginViewController::removingChanged);
    QSignalSpy size(&tool, &OPXPluginViewController::totalSizeChanged);

    // The second call of each pair repeats the value just set; a setter that returned early on an
    // equal value would leave its count below 2.
    tool.setScanning(false);
    tool.setScanning(false);
    tool.setRemoving(true);
    tool.setRemoving(true);
    tool.setItemsSize(5);
    tool.setItemsSize(5);
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_EQ(removing.count(), 2);
    EXPECT_EQ(size.count(), 2);
    EXPECT_TRUE(tool.isRemoving());
}

TEST(ShellPluginBase, SizeBadgeAndFirstScan)
{
    tw::test::FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
    OPXPluginViewController tool;

    // Never set: no total, a badge of 0.
    EXPECT_FALSE(tool.totalSize().has_value());
    EXPECT_EQ(tool.itemsSize(), 0u);
    // An explicit 0 differs from never set: itemsSize() reads 0 both times, but totalSize() goes
    // from empty to holding 0.
    tool.setItemsSize(0);
    // Has to be an ASSERT, because the next line dereferences the optional, which is undefined
    // when it is empty.
    ASSERT_TRUE(tool.totalSize().has_value());
    EXPECT_EQ(*tool.totalSize(), 0u);
    // The largest 64-bit value would not survive a detour through a narrower type or a double.
    tool.setItemsSize(std::numeric_limits<quint64>::max());
    EXPECT_EQ(tool.itemsSize(), std::numeric_limits<quint64>::max());

    EXPECT_TRUE(tool.isFirstScan());
    tool.scan();
    EXPECT_FALSE(tool.isFirstScan());
    EXPECT_EQ(tool.lastScanDate(), clock.now());
    // Moving the clock between scans makes the last date check fail if scan() kept only the first
    // date.
    clock.advance(60);
    tool.scan();
    EXPECT_FALSE(tool.isFirstScan());
    EXPECT_EQ(tool.lastScanDate(), clock.now());

    // The base answers empty identity.
    EXPECT_TRUE(tool.identifier().isEmpty());
    // isEmpty() is also true for a null QString, so this line pins the answer to an empty,
    // non-null string.
    EXPECT_FALSE(tool.identifier().isNull());
    EXPECT_TRUE(tool.icon().isNull());
    EXPECT_EQ(OPXPluginViewController::domain(), 0);
}
