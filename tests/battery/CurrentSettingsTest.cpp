// The current-settings controller over fake hardware, with manual ticks.
#include "Classes/Plugins/Battery/QVCurrentSettingsController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/PowerHardware.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "tests/support/TempEnvironment.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using FakeDisplay = tw::DisplayBrightnessFake::Display;

// Runs the current-settings controller over fake displays, audio, radios and power sources, with a
// profile editor supplying the loaded profile. A test usually loads a profile, builds the
// controller and calls loadCorrectSettings; each updateSliderValue then stands for one timer tick.
// A tick after a change of power source applies the matching half of the profile, while a tick
// that finds a manual change records it and lets the profile go. An observer collects the names of
// posted notifications, so tests can check their number and order.
class CurrentSettings : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        fakes = std::make_unique<tw::FakePowerHardware>();
        fakes->displays->setDisplays({{0, FakeDisplay{true, true, true, 0.5f}}});
        fakes->audio->setVolumeReading(0.5f);
        fakes->wifi->setInterfaceNames({QStringLiteral("wlan0")});
        fakes->bluetooth->setFavoriteDevices({QStringLiteral("00:11:22:33:44:55")});
        setSource(false);
        editor = std::make_unique<QVAccountsProfileController>();
        // Keeps the profiles inside the test's temporary directory, so that a run neither reads
        // nor changes profiles stored elsewhere.
        editor->setProfilesPath(env().base() + QStringLiteral("/accountProfile.plist"));
        // The empty name and null sender let notifications of every name through, so posted also
        // holds those from setup; clear it before counting.
        tw::NotificationCenter::defaultCenter().addObserver(
            &observer, {}, nullptr, [this](const tw::Notification &n) { posted.append(n.name); });
    }
    void TearDown() override
    {
        // The observer goes first, so that nothing posted during the rest of the teardown reaches
        // posted. The editor then goes before the fakes.
        tw::NotificationCenter::defaultCenter().removeObserver(&observer);
        editor.reset();
        fakes.reset();
        TempEnvironmentTest::TearDown();
    }
    // On battery the estimate is 90 minutes, on the adapter 0; the charge is 87 either way.
    void setSource(bool battery)
    {
        fakes->powerSources->updateDescription(
            {{QStringLiteral("Power Source State"), battery ? QStringLiteral("Battery Power") : QStringLiteral("AC Power")},
             {QStringLiteral("Current Capacity"), 87},
             {QStringLiteral("Time to Empty"), battery ? 90 : 0}});
    }
    // A loaded profile: battery half 0.2 brightness, 0.3 volume, Wi-Fi off, Bluetooth on.
    QVProfileObjectPtr loadProfile()
    {
        editor->addProfile(0);
        // The new profile is taken from the end of the list and filled in before it is made
        // current, so loading it already sees these values.
        auto profile = editor->profileObjects().last();
        profile->setBatteryBrightness(0.2);
        profile->setBatteryVolume(0.3);
        profile->setWifiBatteryState(false);
        profile->setBluetoothBatteryState(true);
        editor->changeCurrentProfileObject(profile);
        return profile;
    }
    float brightness() const { return fakes->displays->displays().value(0).brightness; }

    std::unique_ptr<tw::FakePowerHardware> fakes;
    std::unique_ptr<QVAccountsProfileController> editor;
    QObject observer;
    QStringList posted;
};

} // namespace

TEST_F(CurrentSettings, UnpluggingAppliesTheBatteryHalfAtTheNextTick)
{
    // Wi-Fi starts on, so finding it off later proves that the profile switched it.
    fakes->wifi->setPower(true);
    const auto profile = loadProfile();
    QVCurrentSettingsController settings(editor.get());
    EXPECT_TRUE(settings.isTimerRunning());
    settings.loadCorrectSettings();
    EXPECT_EQ(settings.profileObject(), profile);

    // The profile was loaded on the adapter; flipping the source is followed by a tick, and that
    // tick applies the battery half.
    setSource(true);
    settings.updateSliderValue();
    EXPECT_TRUE(profile->isBatteryWorking());
    EXPECT_FLOAT_EQ(brightness(), 0.2f);
    // Unmuting is the last write, after the level, in the order the hardware manager uses for an
    // audible volume.
    EXPECT_EQ(fakes->audio->writes().last(), QStringLiteral("mute=0"));
    EXPECT_FALSE(fakes->wifi->powerOn());
    EXPECT_TRUE(fakes->bluetooth->controllerPowered());
    EXPECT_EQ(settings.texts().powerLabel, QStringLiteral("isBatteryWorking"));
    EXPECT_TRUE(profile->isLoaded());
}

TEST_F(CurrentSettings, ManualChangesAreRecordedThenTheProfileIsLetGo)
{
    const auto profile = loadProfile();
    profile->setIsBatteryWorking(false);
    // The adapter half is set to what the fakes already report, 0.5 and 0.5, so the only
    // difference a tick can find is the one made below.
    profile->setPowerAdapterBrightness(0.5);
    profile->setPowerAdapterVolume(0.5);
    QVCurrentSettingsController settings(editor.get());
    settings.loadCorrectSettings();
    // Drops the notifications from loading, so the count of unload notices covers the ticks alone.
    posted.clear();

    // 0.51 is only 0.01 away from the profile, so the tick neither stores it nor unloads the
    // profile.
    fakes->displays->setDisplays({{0, FakeDisplay{true, true, true, 0.51f}}});
    settings.updateSliderValue();
    EXPECT_DOUBLE_EQ(profile->powerAdapterBrightness(), 0.5); // under 0.02
    EXPECT_FALSE(posted.contains(kOPXUnloadCurrentAccountProfileNotification));

    // A difference of 0.3 is over the threshold: the new level is stored in the adapter half
    // first, then the profile is unloaded, with a single notice.
    fakes->displays->setDisplays({{0, FakeDisplay{true, true, true, 0.8f}}});
    settings.updateSliderValue();
    EXPECT_FLOAT_EQ(float(profile->powerAdapterBrightness()), 0.8f);
    EXPECT_EQ(posted.count(kOPXUnloadCurrentAccountProfileNotification), 1);
    EXPECT_FALSE(profile->isLoaded());
    EXPECT_NE(settings.profileObject(), profile);

    // The next change of power source applies nothing of the unloaded profile.
    fakes->displays->setDisplays({{0, FakeDisplay{true, true, true, 0.8f}}});
    setSource(true);
    settings.updateSliderValue();
    // The battery half still holds 0.2; had it been applied, the display would read that instead
    // of 0.8.
    EXPECT_FLOAT_EQ(brightness(), 0.8f);
    // A tick finishes with these two notices, charge first and then remaining time.
    EXPECT_EQ(posted.mid(posted.size() - 2),
              (QStringList{kOPXBatteryChargeValueChangedNotification, kOPXTimeToEmptyBatteryStringChangedNotification}));
}

TEST_F(CurrentSettings, NothingLoadedAppliesNothing)
{
    // With no profile loaded, both this level and the audio must come through loadCorrectSettings
    // untouched.
    fakes->displays->setDisplays({{0, FakeDisplay{true, true, true, 0.7f}}});
    QVCurrentSettingsController settings(editor.get());
    settings.loadCorrectSettings();
    EXPECT_TRUE(fakes->audio->writes().isEmpty());
    EXPECT_FLOAT_EQ(brightness(), 0.7f);
    EXPECT_FALSE(settings.profileObject()->isLoaded());
    EXPECT_TRUE(settings.isTimerRunning());
}

TEST_F(CurrentSettings, MissingHardwareDisablesItsBox)
{
    fakes->bluetooth->setFavoriteDevices({});
    fakes->wifi->setInterfaceNames({});
    loadProfile();
    QVCurrentSettingsController settings(editor.get());
    // The spies are attached before loadCorrectSettings, since that call emits the signals.
    QSignalSpy wifi(&settings, &QVCurrentSettingsController::wifiBoxEnabledChanged);
    QSignalSpy bluetooth(&settings, &QVCurrentSettingsController::bluetoothBoxEnabledChanged);
    // Counted after the profile and controller are set up, so the comparison below covers only
    // what loadCorrectSettings does: no call to a Bluetooth radio that isn't there.
    const int bluetoothCalls = fakes->bluetooth->setPowerCalls();
    settings.loadCorrectSettings();
    ASSERT_EQ(wifi.count(), 1);
    EXPECT_FALSE(wifi.at(0).at(0).toBool());
    ASSERT_EQ(bluetooth.count(), 1);
    EXPECT_FALSE(bluetooth.at(0).at(0).toBool());
    EXPECT_EQ(fakes->bluetooth->setPowerCalls(), bluetoothCalls);
}

TEST_F(CurrentSettings, TextsAndChargeImage)
{
    setSource(true);
    QVCurrentSettingsController settings(editor.get());
    settings.updateInterface();
    const QVCurrentSettingsTexts texts = settings.texts();
    EXPECT_EQ(texts.batteryLevel, QStringLiteral("87%"));
    // The image is chosen at or below the charge: 87 uses 85 and 4 uses 0, while 100 has its own.
    EXPECT_EQ(texts.batteryLevelImage, QStringLiteral("85.png"));
    EXPECT_EQ(texts.timeToEmpty, QStringLiteral("1 hour 30 minutes left"));
    EXPECT_TRUE(texts.timeLeftSecondRow.isEmpty());
    EXPECT_EQ(QVCurrentSettingsController::imageNameForCapacity(100), QStringLiteral("100.png"));
    EXPECT_EQ(QVCurrentSettingsController::imageNameForCapacity(4), QStringLiteral("0.png"));
}

TEST_F(CurrentSettings, LoadNoticeAndBluetoothNoticesAreFollowed)
{
    const auto profile = loadProfile();
    QVCurrentSettingsController settings(editor.get());
    postLoadCurrentAccountProfile();
    // Waits up to two seconds with events running, so the test doesn't depend on the notice being
    // handled at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.profileObject() == profile; }, 2000));
    // Selects the adapter half as the one in use, which is why the changes below are looked up
    // there.
    profile->setIsBatteryWorking(false);
    // Turned on first, so that switching it off is a real change; the step back on then checks the
    // other direction.
    fakes->bluetooth->setControllerPowered(true);
    fakes->bluetooth->setControllerPowered(false); // a change outside the tool is recorded
    EXPECT_FALSE(profile->bluetoothPowerAdapterState());
    fakes->bluetooth->setControllerPowered(true);
    EXPECT_TRUE(profile->bluetoothPowerAdapterState());
    settings.stopScan();
    EXPECT_FALSE(settings.isTimerRunning());
    settings.scan();
    EXPECT_TRUE(settings.isTimerRunning());
}
