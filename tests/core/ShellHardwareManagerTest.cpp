// Whether the machine has a battery, from a fixture power-supply tree.
#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

using tw::test::TreeBuilder;

// Each table row becomes a small directory tree on disk, and a manager pointed at that tree must
// report whether a battery is present. A final check uses a path with no tree.
class ShellHardwareManager : public tw::test::TempEnvironmentTest {};

TEST_F(ShellHardwareManager, BatteryFromPowerSupplyTypes)
{
    struct Supply {
        const char *name;
        const char *type;
        const char *scope; // nullptr: no scope file
    };
    struct Case {
        const char *label;
        std::vector<Supply> supplies;
        bool expected;
    };
    // The trailing newline in the laptop row must not stop the type from matching. Scope decides
    // between batteries: "Device" is excluded, while "System" or no scope file counts.
    const Case cases[] = {
        {"laptop", {{"AC", "Mains", nullptr}, {"BAT0", "Battery\n", nullptr}}, true},
        {"desktop", {{"AC", "Mains", nullptr}}, false},
        {"desktop with wireless mouse", {{"hidpp_battery_0", "Battery", "Device"}}, false},
        {"battery with system scope", {{"BAT1", "Battery", "System"}}, true},
        {"no supplies", {}, false},
    };
    // Numbering gives rows separate roots, /sys0 to /sys4, so the laptop's BAT0 cannot turn the
    // desktop row true.
    int n = 0;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        TreeBuilder tree(env().base() + QStringLiteral("/sys%1").arg(n++));
        // Created even for the row without supplies, which therefore tests an empty folder, unlike
        // the absent one checked last.
        tree.dir(QStringLiteral("power_supply"));
        for (const auto &supply : row.supplies) {
            const QString folder = QStringLiteral("power_supply/") + QString::fromLatin1(supply.name);
            tree.file(folder + QStringLiteral("/type"), supply.type);
            if (supply.scope)
                tree.file(folder + QStringLiteral("/scope"), supply.scope);
        }
        EXPECT_EQ(OPXHardwareManager(tree.path(QStringLiteral("power_supply"))).deviceHasBattery(),
                  row.expected);
    }
    EXPECT_FALSE(OPXHardwareManager(env().base() + QStringLiteral("/missing")).deviceHasBattery());
}
