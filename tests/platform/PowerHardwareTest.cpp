// The Linux power and output services read from fixture /sys and /dev trees.
#include "Platform/Hardware/DisplayBrightness.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/PowerSources.h"
#include "Platform/Hardware/RFKill.h"
#include "Platform/Hardware/WiFiPower.h"
#include "Platform/Hardware/BluetoothPower.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <linux/rfkill.h>

#include <map>

using tw::test::TreeBuilder;

namespace {

// Points the hardware services at a private tree with its own sys and dev folders, so the tests
// neither read nor change the real machine. The roots are shared process-wide, which is why
// TearDown puts them back.
class PowerHardwareLinux : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base() + QStringLiteral("/machine"));
        tree->dir(QStringLiteral("sys/class"));
        tree->dir(QStringLiteral("dev"));
        tw::HardwareRoots roots;
        roots.sys = tree->path(QStringLiteral("sys"));
        roots.dev = tree->path(QStringLiteral("dev"));
        tw::HardwareRoots::setCurrent(roots);
    }
    void TearDown() override
    {
        // Done before the base class tears down the environment that the fixture tree lives in.
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
    // Writes one file per attribute, with the newline that sysfs puts at the end. Attributes not
    // named keep their files, so a later call can change a single value of a supply.
    void supply(const QString &name, const std::map<QString, QByteArray> &attributes)
    {
        for (const auto &[key, value] : attributes)
            tree->file(QStringLiteral("sys/class/power_supply/%1/%2").arg(name, key), value + '\n');
    }
    std::unique_ptr<TreeBuilder> tree;
};

} // namespace

TEST_F(PowerHardwareLinux, PowerSourceDescriptions)
{
    // One machine and what must be read from it. A nullopt means that the reader has to report
    // nothing at all, which differs from an empty map: there the battery exists but has no usable
    // values.
    struct Case {
        const char *label;
        std::map<QString, std::map<QString, QByteArray>> supplies;
        std::optional<QVariantMap> description; // the keys checked
        std::optional<QVariantMap> battery;
    };
    // Sysfs gives millionths of a unit, and times are in minutes. First laptop: 30000000 /
    // 12000000 is 2.5 hours, so 150, and its health is 40 / 60, about 0.67, so Fair. Charging
    // laptop: the missing 2000000 at a rate of 1500000 takes 80 minutes. With a rate of 0 no time
    // can be worked out and the answer is -1. The mouse battery has the scope "Device", so it does
    // not count as powering the machine.
    const Case cases[] = {
        {"laptop discharging, energy",
         {{QStringLiteral("AC"), {{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "0"}}},
          {QStringLiteral("BAT0"),
           {{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Discharging"},
            {QStringLiteral("capacity"), "87"}, {QStringLiteral("energy_now"), "30000000"},
            {QStringLiteral("energy_full"), "40000000"}, {QStringLiteral("energy_full_design"), "60000000"},
            {QStringLiteral("power_now"), "12000000"}, {QStringLiteral("voltage_now"), "12000000"}}}},
         QVariantMap{{QStringLiteral("Current Capacity"), 87},
                     {QStringLiteral("Power Source State"), QStringLiteral("Battery Power")},
                     {QStringLiteral("Time to Empty"), 150},
                     {QStringLiteral("Time to Full Charge"), 0},
                     {QStringLiteral("BatteryHealth"), QStringLiteral("Fair")}},
         QVariantMap{{QStringLiteral("Voltage"), 12000.0}, {QStringLiteral("Amperage"), -1000.0}}},
        {"laptop discharging, charge, rate still 0",
         {{QStringLiteral("BAT1"),
           {{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Discharging"},
            {QStringLiteral("capacity"), "50"}, {QStringLiteral("charge_now"), "2000000"},
            {QStringLiteral("charge_full"), "4000000"}, {QStringLiteral("current_now"), "0"},
            {QStringLiteral("health"), "Good"}, {QStringLiteral("voltage_now"), "11000000"}}}},
         QVariantMap{{QStringLiteral("Time to Empty"), -1}, {QStringLiteral("Time to Full Charge"), 0},
                     {QStringLiteral("BatteryHealth"), QStringLiteral("Good")}},
         QVariantMap{{QStringLiteral("Voltage"), 11000.0}, {QStringLiteral("Amperage"), -0.0}}},
        {"laptop charging, charge",
         {{QStringLiteral("AC"), {{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "1"}}},
          {QStringLiteral("BAT0"),
           {{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Charging"},
            {QStringLiteral("capacity"), "40"}, {QStringLiteral("charge_now"), "1000000"},
            {QStringLiteral("charge_full"), "3000000"}, {QStringLiteral("charge_full_design"), "3000000"},
            {QStringLiteral("current_now"), "1500000"}, {QStringLiteral("voltage_now"), "12500000"}}}},
         QVariantMap{{QStringLiteral("Current Capacity"), 40},
                     {QStringLiteral("Power Source State"), QStringLiteral("AC Power")},
                     {QStringLiteral("Time to Empty"), 0},
                     {QStringLiteral("Time to Full Charge"), 80},
                     {QStringLiteral("BatteryHealth"), QStringLiteral("Good")}},
         QVariantMap{{QStringLiteral("Voltage"), 12500.0}, {QStringLiteral("Amperage"), 1500.0}}},
        {"desktop with a wireless mouse",
         {{QStringLiteral("AC"), {{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "1"}}},
          {QStringLiteral("hidpp_battery_0"),
           {{QStringLiteral("type"), "Battery"}, {QStringLiteral("scope"), "Device"},
            {QStringLiteral("capacity"), "90"}}}},
         std::nullopt,
         std::nullopt},
        {"values that are not numbers",
         {{QStringLiteral("BAT0"),
           {{QStringLiteral("type"), "Battery"}, {QStringLiteral("status"), "Full"},
            {QStringLiteral("capacity"), "lots"}, {QStringLiteral("energy_full"), "x"}}}},
         QVariantMap{{QStringLiteral("Time to Empty"), 0}, {QStringLiteral("Time to Full Charge"), 0}},
         QVariantMap{}},
    };
    int n = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.label);
        // A root of its own for each case, so that supplies from an earlier one are not picked up.
        const QString root = QStringLiteral("case%1").arg(n++);
        for (const auto &[name, attributes] : row.supplies)
            for (const auto &[key, value] : attributes)
                tree->file(QStringLiteral("%1/%2/%3").arg(root, name, key), value + '\n');
        tree->dir(root);
        const tw::PowerSourcesLinux sources(tree->path(root));
        const auto description = sources.powerSourceDescription();
        // Must agree before going on, since the loop below reads the expected map whenever a
        // description was returned.
        ASSERT_EQ(description.has_value(), row.description.has_value());
        if (description) {
            // Looks at the listed keys alone, so a description may hold more. Comparing as text
            // keeps a different integer type from counting as a difference.
            for (auto it = row.description->cbegin(); it != row.description->cend(); ++it)
                EXPECT_EQ(description->value(it.key()).toString(), it.value().toString()) << qPrintable(it.key());
        }
        const auto battery = sources.batteryInfo();
        ASSERT_EQ(battery.has_value(), row.battery.has_value());
        if (battery) {
            // Here the whole map must match, so an extra key fails. Voltage is in millivolts and
            // amperage in milliamperes, negative while discharging: 12000000 microwatts at
            // 12000000 microvolts is 1 ampere, hence -1000. The -0.0 of the second laptop equals
            // plain 0.
            EXPECT_EQ(*battery, *row.battery);
        }
    }
    EXPECT_FALSE(tw::PowerSourcesLinux(env().base() + QStringLiteral("/missing")).powerSourceDescription());
    // A missing capacity is left out, not 0.
    tree->file(QStringLiteral("bare/BAT0/type"), "Battery");
    // A battery with nothing but a type still yields a description, which is why the result can be
    // dereferenced.
    EXPECT_FALSE(tw::PowerSourcesLinux(tree->path(QStringLiteral("bare")))
                     .powerSourceDescription()
                     ->contains(QStringLiteral("Current Capacity")));
}

TEST_F(PowerHardwareLinux, AdapterWattsOnlyWhereReported)
{
    supply(QStringLiteral("AC"), {{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "1"}});
    // Built without a path, it reads below the roots that SetUp installed. The same object serves
    // the whole test, so it has to read the files anew at each call.
    const tw::PowerSourcesLinux sources;
    ASSERT_TRUE(sources.externalPowerAdapterDetails());
    EXPECT_FALSE(sources.externalPowerAdapterDetails()->contains(QStringLiteral("Watts")));
    // 20 volts times 3.25 amperes gives the 65 watts expected; type and online remain from the
    // first call.
    supply(QStringLiteral("AC"), {{QStringLiteral("voltage_max"), "20000000"}, {QStringLiteral("current_max"), "3250000"}});
    EXPECT_EQ(sources.externalPowerAdapterDetails()->value(QStringLiteral("Watts")).toLongLong(), 65);
    // Going offline hides the adapter altogether, although its voltage and current files are still
    // there.
    supply(QStringLiteral("AC"), {{QStringLiteral("online"), "0"}});
    EXPECT_FALSE(sources.externalPowerAdapterDetails());
}

TEST_F(PowerHardwareLinux, HealthFromCapacityRatio)
{
    // Both limits belong to the better class: exactly 0.8 is still Good and exactly 0.5 still
    // Fair.
    EXPECT_EQ(tw::PowerSourcesLinux::healthForCapacityRatio(0.8), QStringLiteral("Good"));
    EXPECT_EQ(tw::PowerSourcesLinux::healthForCapacityRatio(0.79), QStringLiteral("Fair"));
    EXPECT_EQ(tw::PowerSourcesLinux::healthForCapacityRatio(0.5), QStringLiteral("Fair"));
    EXPECT_EQ(tw::PowerSourcesLinux::healthForCapacityRatio(0.49), QStringLiteral("Poor"));
}

TEST_F(PowerHardwareLinux, BacklightsStandForDisplays)
{
    // "a_broken" sorts first and has no maximum: it is skipped for reading and setting.
    tree->file(QStringLiteral("sys/class/backlight/a_broken/brightness"), "5\n");
    tree->file(QStringLiteral("sys/class/backlight/intel_backlight/brightness"), "300\n");
    tree->file(QStringLiteral("sys/class/backlight/intel_backlight/max_brightness"), "1200\n");
    tw::DisplayBrightnessLinux displays(false);
    QList<quint32> ids;
    ASSERT_EQ(displays.activeDisplays(16, &ids), 0);
    // Ids follow the sorted folder names, so the broken backlight takes 0 and the working one 1.
    // It keeps its place in the list although it cannot be used.
    EXPECT_EQ(ids, (QList<quint32>{0, 1}));
    float value = -1;
    EXPECT_NE(displays.brightness(0, &value), 0);
    ASSERT_EQ(displays.brightness(1, &value), 0);
    // The value is a share of the maximum: 300 / 1200.
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_NE(displays.setBrightness(0, 0.5f), 0);
    // A refused change must leave the file as it was.
    EXPECT_EQ(tw::test::readAll(tree->path(QStringLiteral("sys/class/backlight/a_broken/brightness"))), "5\n");
    // The share is turned back into the device's own steps: 0.5 of 1200 is 600.
    ASSERT_EQ(displays.setBrightness(1, 0.5f), 0);
    EXPECT_EQ(tw::test::readAll(tree->path(QStringLiteral("sys/class/backlight/intel_backlight/brightness"))),
              "600\n");
    // An id beyond the list is an error, like the broken backlight.
    EXPECT_NE(displays.brightness(7, &value), 0);
    // The first argument caps the result. The list still held two ids from the earlier call, so a
    // size of 1 also shows that it is replaced and not added to.
    ASSERT_EQ(displays.activeDisplays(1, &ids), 0);
    EXPECT_EQ(ids.size(), 1);
}

TEST_F(PowerHardwareLinux, RadiosThroughRfkill)
{
    using tw::rfkill::RadioType;
    // Without a switch for the radio the answer is unknown, which is not the same as off.
    EXPECT_FALSE(tw::rfkill::radioPowered(RadioType::WLAN).has_value());
    tree->file(QStringLiteral("sys/class/rfkill/rfkill0/type"), "wlan\n");
    tree->file(QStringLiteral("sys/class/rfkill/rfkill0/soft"), "1\n");
    tree->file(QStringLiteral("sys/class/rfkill/rfkill0/hard"), "0\n");
    tree->file(QStringLiteral("sys/class/rfkill/rfkill1/type"), "bluetooth\n");
    tree->file(QStringLiteral("sys/class/rfkill/rfkill1/soft"), "0\n");
    tree->file(QStringLiteral("sys/class/rfkill/rfkill1/hard"), "0\n");
    // A soft block is enough to turn a radio off, and so is the hard block set further down; it is
    // on only while both are 0.
    EXPECT_EQ(tw::rfkill::radioPowered(RadioType::WLAN), false);
    EXPECT_EQ(tw::rfkill::radioPowered(RadioType::Bluetooth), true);
    tree->file(QStringLiteral("sys/class/rfkill/rfkill1/hard"), "1\n");
    EXPECT_EQ(tw::rfkill::radioPowered(RadioType::Bluetooth), false);

    tw::WiFiPowerLinux wifi(false);
    tw::BluetoothPowerLinux bluetooth(false);
    EXPECT_FALSE(wifi.powerOn());
    EXPECT_FALSE(bluetooth.controllerPowered());
    EXPECT_TRUE(bluetooth.favoriteDevices().isEmpty()); // paired devices come from BlueZ only

    // No control device: nothing is written and nothing breaks.
    wifi.setPower(true);
    // Creates the control device as an empty file, so the next change has somewhere to go.
    const QString control = tree->file(QStringLiteral("dev/rfkill"));
    wifi.setPower(true);
    // Each change is one event for every switch of the type (the fixture file is rewritten).
    const auto lastEvent = [&] {
        const QByteArray bytes = tw::test::readAll(control);
        struct rfkill_event event {};
        // An exact size also shows that one event is in the file and not two in a row.
        EXPECT_EQ(bytes.size(), RFKILL_EVENT_SIZE_V1);
        // Copies no more than was read, and the event starts out zeroed, so a short file fails the
        // checks without reading past the buffer.
        memcpy(&event, bytes.constData(), std::min<size_t>(bytes.size(), RFKILL_EVENT_SIZE_V1));
        return event;
    };
    const auto first = lastEvent();
    EXPECT_EQ(first.type, RFKILL_TYPE_WLAN);
    EXPECT_EQ(first.op, RFKILL_OP_CHANGE_ALL);
    // The event says blocked, not powered, so the sense is reversed: 0 switches the radio on, and
    // the 1 expected for Bluetooth below switches it off.
    EXPECT_EQ(first.soft, 0);
    bluetooth.setControllerPowered(false);
    const auto second = lastEvent();
    EXPECT_EQ(second.type, RFKILL_TYPE_BLUETOOTH);
    EXPECT_EQ(second.op, RFKILL_OP_CHANGE_ALL);
    EXPECT_EQ(second.soft, 1);
}

TEST_F(PowerHardwareLinux, WirelessInterfaces)
{
    // Has neither a wireless nor a phy80211 folder, so it must be left out; either of the two
    // marks an interface as wireless.
    tree->dir(QStringLiteral("sys/class/net/eth0"));
    tree->dir(QStringLiteral("sys/class/net/wlp2s0/wireless"));
    tree->dir(QStringLiteral("sys/class/net/wlan1/phy80211"));
    tw::WiFiPowerLinux wifi(false);
    // The names come back sorted, not in the order in which the folders were made.
    EXPECT_EQ(wifi.interfaceNames(), (QStringList{QStringLiteral("wlan1"), QStringLiteral("wlp2s0")}));
    // This tree has no rfkill folder, so the unknown state counts as on here.
    EXPECT_TRUE(wifi.powerOn()); // no switch blocks it
}
