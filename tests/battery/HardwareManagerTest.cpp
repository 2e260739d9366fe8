// The hardware manager over fake power and output services.
#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Platform/Hardware/PowerHardware.h"

#include <gtest/gtest.h>

namespace {

// Checks the hardware manager's texts, readings and writes, with fakes in place of power, audio,
// display and radio services. Each test sets a fake and then either reads through the manager or
// inspects what the manager wrote. The fakes are declared before the manager, so they exist when
// it is constructed and outlive it; keep that order.
class HardwareManager : public ::testing::Test {
protected:
    tw::FakePowerHardware fakes;
    OPXHardwareManager manager;
};

} // namespace

TEST_F(HardwareManager, RemainingTimeTexts)
{
    // Hours are minutes / 60 and the rest is the remainder, so 121 gives 2 and 1. The singular is
    // used only for exactly 1; 0 takes the plural.
    const struct {
        qint64 minutes;
        const char *text;
    } rows[] = {
        {45, "0 hours 45 minutes left"}, {60, "1 hour 0 minutes left"},    {61, "1 hour 1 minute left"},
        {120, "2 hours 0 minutes left"}, {1, "0 hours 1 minute left"},     {121, "2 hours 1 minute left"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.minutes);
        EXPECT_EQ(OPXHardwareManager::batteryTimeRemainingForMinutes(row.minutes), QLatin1String(row.text));
        // The same text must come out when the minutes are read from the power source, where they
        // are stored as a 64-bit number.
        fakes.powerSources->setPowerSourceDescription(QVariantMap{{QStringLiteral("Time to Empty"), row.minutes}});
        EXPECT_EQ(manager.timeToEmptyBatteryString(), QLatin1String(row.text));
    }
    // -1 means the estimate isn't known yet, so it must not be split into hours and minutes.
    fakes.powerSources->updateDescription({{QStringLiteral("Time to Empty"), -1}});
    EXPECT_EQ(manager.timeToEmptyBatteryString(), QStringLiteral("Analyzing"));

    const struct {
        qint64 minutes;
        const char *text;
        // Rows that leave out state and charge are on the adapter at 100.
        const char *state = "AC Power";
        qint64 charge = 100;
    } full[] = {{-1, "Calculating..."}, {0, "Charged"}, {65, "1:5"}, {130, "2:10"},
                {0, "Not charging: on battery", "Battery Power", 42}, {0, "Not charging", "AC Power", 80}};
    for (const auto &row : full) {
        SCOPED_TRACE(row.text);
        fakes.powerSources->updateDescription({{QStringLiteral("Time to Full Charge"), row.minutes},
                                               {QStringLiteral("Power Source State"), QString::fromLatin1(row.state)},
                                               {QStringLiteral("Current Capacity"), row.charge}});
        EXPECT_EQ(manager.timeToFullChargeString(), QLatin1String(row.text));
    }
}

TEST_F(HardwareManager, DesktopWithoutBattery)
{
    // No description has been set, which is how the fake stands for a machine without a battery;
    // each getter must still give a usable value.
    EXPECT_FALSE(manager.deviceHasBattery());
    EXPECT_EQ(manager.currentBatteryCapacity(), 0u);
    EXPECT_FALSE(manager.isBatteryPower());
    EXPECT_EQ(manager.timeToEmptyBatteryString(), QStringLiteral("Plugged in"));
    EXPECT_EQ(manager.batteryHealthStringValue(), QStringLiteral("There is no battery"));
    EXPECT_EQ(manager.batteryPowerConsumptionInMicroWatt(), 0.0);
}

TEST_F(HardwareManager, BatteryFacts)
{
    fakes.powerSources->setPowerSourceDescription(QVariantMap{
        {QStringLiteral("Current Capacity"), qint64(-3)},
        {QStringLiteral("Power Source State"), QStringLiteral("Battery Power")},
        {QStringLiteral("BatteryHealth"), QStringLiteral("Good")}});
    fakes.powerSources->setBatteryInfo(
        QVariantMap{{QStringLiteral("Voltage"), 12000.0}, {QStringLiteral("Amperage"), -1500.0}});
    EXPECT_TRUE(manager.deviceHasBattery());
    EXPECT_EQ(manager.currentBatteryCapacity(), 0u); // negative reads as 0
    EXPECT_TRUE(manager.isBatteryPower());
    EXPECT_EQ(manager.batteryHealthStringValue(), QStringLiteral("Good"));
    // 12000 times -1500, with the sign kept: a negative result means the battery is being drained.
    EXPECT_EQ(manager.batteryPowerConsumptionInMicroWatt(), -18000000.0);
}

TEST_F(HardwareManager, VolumeWritesInOrder)
{
    manager.setVolume(0.0005);
    // 0.0005 is low enough to count as silence, so the output is muted first and the level written
    // after.
    EXPECT_EQ(fakes.audio->writes(), (QStringList{QStringLiteral("mute=1"), QStringLiteral("vmvc=0.0005")}));
    fakes.audio->clearWrites();
    manager.setVolume(0.5);
    // For an audible level the order is reversed: the level is in place before the mute is lifted,
    // so the old level isn't heard.
    EXPECT_EQ(fakes.audio->writes(), (QStringList{QStringLiteral("vmvc=0.5"), QStringLiteral("mute=0")}));
    fakes.audio->clearWrites();
    // Volumes outside 0 to 1 are ignored, not clamped, unlike brightness.
    manager.setVolume(1.5);
    manager.setVolume(-0.1);
    EXPECT_TRUE(fakes.audio->writes().isEmpty());

    // Without a mute switch: muting stops at once, a level is still set.
    fakes.audio->setHasMute(false);
    manager.setVolume(0.0);
    manager.setVolume(0.3);
    EXPECT_EQ(fakes.audio->writes(), (QStringList{QStringLiteral("vmvc=0.3")}));
    fakes.audio->clearWrites();
    // Device 0 means no output device: writes are dropped, and the volume reads -1.
    fakes.audio->setDevice(0);
    manager.setVolume(0.3);
    EXPECT_TRUE(fakes.audio->writes().isEmpty());
    EXPECT_EQ(manager.volume(), -1.0);
    EXPECT_FALSE(manager.isHasVolume());
}

TEST_F(HardwareManager, VolumeReadings)
{
    fakes.audio->setVolumeReading(0.25f);
    EXPECT_EQ(manager.volume(), 0.25);
    // A reading out of range becomes 0, while a missing reading becomes -1, so callers can tell
    // the two apart.
    fakes.audio->setVolumeReading(1.5f);
    EXPECT_EQ(manager.volume(), 0.0);
    fakes.audio->setVolumeReading(std::nullopt);
    EXPECT_EQ(manager.volume(), -1.0);
}

TEST_F(HardwareManager, BrightnessSkipsUnreadableDisplays)
{
    using Display = tw::DisplayBrightnessFake::Display;
    // Each display fails in a different way: 1 has no mode, 2 can't be read, 3 works and 4 can be
    // read but not set.
    fakes.displays->setDisplays({{1, Display{false, true, true, 0.9f}},
                                 {2, Display{true, false, true, 0.8f}},
                                 {3, Display{true, true, true, 0.4f}},
                                 {4, Display{true, true, false, 0.6f}}});
    // Displays 1 and 2 are skipped, so 3 gives the value; 4 is readable too but comes later.
    EXPECT_DOUBLE_EQ(manager.brightness(), double(0.4f));
    EXPECT_TRUE(manager.isHasBrightness());

    testing::internal::CaptureStderr();
    manager.setBrightness(1.7); // clamped
    const std::string messages = testing::internal::GetCapturedStderr();
    // The two messages follow each other without a line break. Display 1 causes none, and neither
    // failure stops the loop, as 3 still reaches 1.0.
    EXPECT_EQ(messages, "failed to get brightness of display 0x2 (error 1000)"
                        "Failed to set brightness of display 0x4 (error 1000)");
    const auto displays = fakes.displays->displays();
    EXPECT_EQ(displays.value(1).brightness, 0.9f); // no mode: untouched
    EXPECT_EQ(displays.value(2).brightness, 0.8f);
    EXPECT_EQ(displays.value(3).brightness, 1.0f);

    // When no display can be read, the brightness is -1 and counts as absent.
    fakes.displays->setDisplays({{1, Display{true, false, true, 0.5f}}});
    EXPECT_EQ(manager.brightness(), -1.0);
    EXPECT_FALSE(manager.isHasBrightness());

    // A failure to list the displays is printed on standard output, with a line break, whereas the
    // messages for single displays go to standard error.
    fakes.displays->setListError(1001);
    testing::internal::CaptureStdout();
    manager.setBrightness(0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot get list of displays (error 1001)\n");
    EXPECT_EQ(manager.brightness(), -1.0);
}

TEST_F(HardwareManager, RadiosAndTheirPresence)
{
    fakes.wifi->setPower(true);
    EXPECT_FALSE(manager.isAvailableWiFi());
    // The radio itself is on, but without an interface the state must read as off.
    EXPECT_FALSE(manager.wifiState()); // no interface: off
    fakes.wifi->setInterfaceNames({QStringLiteral("wlan0")});
    EXPECT_TRUE(manager.wifiState());
    manager.setWifiState(false);
    EXPECT_FALSE(manager.wifiState());

    EXPECT_FALSE(manager.isAvailableBluetooth());
    // Bluetooth counts as present once the list of favourite devices has an entry.
    fakes.bluetooth->setFavoriteDevices({QStringLiteral("00:11:22:33:44:55")});
    EXPECT_TRUE(manager.isAvailableBluetooth());
    manager.setBluetoothState(true);
    EXPECT_TRUE(manager.bluetoothState());
}
