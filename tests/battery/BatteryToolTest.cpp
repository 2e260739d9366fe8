// The Battery tool, its charge graph and the Status screen's battery box, offscreen.
#include "Classes/Plugins/Battery/QVAccountProfileFile.h"
#include "Classes/Plugins/Battery/ui/QVAccountsProfileView.h"
#include "Classes/Plugins/Battery/ui/QVBatteryChargeController.h"
#include "Classes/Plugins/Battery/ui/QVBatteryOptimizationController.h"
#include "Classes/Plugins/Status/ui/OPXBatteryStatusViewController.h"
#include "Platform/Hardware/PowerHardware.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "tests/support/TempEnvironment.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>

namespace {

// Drives the battery tool, its charge graph and the Status screen's battery box against one set of
// fake power hardware. The fixture starts on battery at 87% with 125 minutes left, and tests
// change that through setBattery. For the box, a test first changes the fake and then posts a
// notification itself, so both steps are needed before checking its labels. The box reaches the
// tool through a lookup and a selector callback, which lets the test hand it a local tool and
// record which one it asks to show.
class BatteryTool : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        fakes = std::make_unique<tw::FakePowerHardware>();
        fakes->displays->setDisplays({{0, tw::DisplayBrightnessFake::Display{true, true, true, 0.5f}}});
        setBattery(true, 87, 125);
    }
    void TearDown() override
    {
        // Controllers are locals of the test bodies, so they are gone before the fakes are
        // released here; the environment goes last, the reverse of SetUp.
        fakes.reset();
        TempEnvironmentTest::TearDown();
    }
    // Sets the source, charge and remaining minutes together, so a test doesn't mix a new charge
    // with an old estimate. Minutes of -1 mean there is no estimate yet.
    void setBattery(bool onBattery, int charge, int minutes)
    {
        fakes->powerSources->updateDescription(
            {{QStringLiteral("Power Source State"), onBattery ? QStringLiteral("Battery Power") : QStringLiteral("AC Power")},
             {QStringLiteral("Current Capacity"), charge},
             {QStringLiteral("Time to Empty"), minutes}});
    }
    std::unique_ptr<tw::FakePowerHardware> fakes;
};

} // namespace

TEST_F(BatteryTool, TabsTimersAndSaving)
{
    QVBatteryOptimizationController tool;
    EXPECT_EQ(tool.identifier(), QStringLiteral("1212xx000xx1212"));
    EXPECT_EQ(tool.screenName(), QStringLiteral("BatteryOptimizationMain"));
    tool.editAndActivateCurrentProfile();
    EXPECT_EQ(tool.screenName(), QStringLiteral("BatteryOptimizationProfiles"));
    tool.goBack();
    EXPECT_EQ(tool.screenName(), QStringLiteral("BatteryOptimizationMain"));

    // Nothing has called scan() yet: the settings timer and the graph's sampler already run once
    // the tool is constructed.
    EXPECT_TRUE(tool.currentSettingsController()->isTimerRunning());
    EXPECT_TRUE(tool.batteryChargeController()->sampler()->isSampling());
    tool.stopScan();
    EXPECT_FALSE(tool.currentSettingsController()->isTimerRunning());
    tool.scan();
    EXPECT_TRUE(tool.currentSettingsController()->isTimerRunning());

    EXPECT_EQ(tool.batteryLevelTextLabel()->text(), QStringLiteral("87%"));

    tool.accountsProfileController()->addProfile(0);
    // Any file written so far is removed, so the one profile loaded below must come from
    // savePluginSettings.
    QFile::remove(QVAccountProfileFile::defaultPath());
    tool.savePluginSettings();
    EXPECT_EQ(QVAccountProfileFile::load().size(), 1);
}

TEST_F(BatteryTool, GraphAddsOnePointPerCurveAndSlides)
{
    QVBatteryChargeController graph;
    QVBatteryChargeSampler *sampler = graph.sampler();
    // Stops the sampler's own timer, so that only the explicit newData calls add points and the
    // exact counts hold.
    sampler->killGraph();
    // Matches the fake's battery power, so the first sample isn't taken as a change of source. A
    // change would put points on the Charged curve too, which must stay at 0 here.
    sampler->setPreviousStateIsBatteryPower(true);
    for (int i = 0; i < 3; ++i)
        sampler->newData();
    EXPECT_EQ(graph.pointCount(QVBatteryChargeSampler::PluggedIn), 3);
    EXPECT_EQ(graph.pointCount(QVBatteryChargeSampler::BatteryPower), 3);
    EXPECT_EQ(graph.pointCount(QVBatteryChargeSampler::Charged), 0);
    // With the 3 samples above this makes 603; each curve holds 600, so the oldest 3 have to drop
    // out.
    for (int i = 0; i < 600; ++i)
        sampler->newData();
    EXPECT_EQ(graph.pointCount(QVBatteryChargeSampler::PluggedIn), 600);
    EXPECT_EQ(graph.pointCount(QVBatteryChargeSampler::BatteryPower), 600);
    EXPECT_FALSE(graph.currentConsumptionLabel()->text().isEmpty());
    const QDateTime start(QDate(2026, 1, 1), QTime(23, 59, 30));
    // 60 seconds after 23:59:30 is past midnight, and the label shows just the time of day,
    // 00:00:30.
    EXPECT_EQ(QVBatteryChargeController::timeLabel(start, 60), QStringLiteral("00:00:30"));
}

TEST_F(BatteryTool, StatusBoxFollowsTheTool)
{
    OPXBatteryStatusViewController box;
    // No tool registered: the refresh does nothing.
    const QString before = box.batteryRemainingValue()->text();
    postBatteryChargeValueChanged();
    EXPECT_EQ(box.batteryRemainingValue()->text(), before);
    EXPECT_EQ(box.profileText(), QStringLiteral("No profile selected"));

    QVBatteryOptimizationController tool;
    box.setToolLookup([&] { return &tool; });
    // The selector only records the identifiers it is given, so the test can check the requests
    // without a main window.
    QStringList selected;
    box.setToolSelector([&](const QString &id) { selected.append(id); });

    const QString red = OPXToQColor(OPXDesignDefines::redColor()).name();
    const QString green = OPXToQColor(OPXDesignDefines::greenColor()).name();
    // 34 is the highest charge shown in red, and 125 minutes split into 2 * 60 + 5.
    setBattery(true, 34, 125);
    postBatteryChargeValueChanged();
    EXPECT_TRUE(box.batteryLevelValue()->styleSheet().contains(red));
    EXPECT_EQ(box.batteryRemainingValue()->text(), QStringLiteral("2 hours 5 minutes"));
    EXPECT_FALSE(box.chooseProfile()->isHidden());
    setBattery(true, 35, -1);
    // The other notification is posted this time, to show that it refreshes the level's colour and
    // the remaining time as well. 35 is the first green charge.
    postTimeToEmptyBatteryStringChanged();
    EXPECT_TRUE(box.batteryLevelValue()->styleSheet().contains(green));
    EXPECT_EQ(box.batteryRemainingValue()->text(), QStringLiteral("Analyzing"));

    // On the adapter, 0 minutes reads as "Charging" and the profile chooser is hidden.
    setBattery(false, 90, 0);
    postBatteryChargeValueChanged();
    EXPECT_EQ(box.batteryRemainingValue()->text(), QStringLiteral("Charging"));
    EXPECT_TRUE(box.chooseProfile()->isHidden());
    EXPECT_FALSE(box.icon()->pixmap().isNull());

    tool.accountsProfileController()->addProfile(0);
    tool.accountsProfileController()->changeCurrentProfileObject(tool.accountsProfileController()->profileObjects().at(0));
    EXPECT_EQ(box.profileText(), QStringLiteral("Custom Profile"));
    EXPECT_FALSE(tool.isViewLoaded()) << "the box needs none of the tool's screens";

    box.manageBattery();
    box.changeProfile();
    // Both actions ask for the same tool, hence the identifier twice. The screen is checked after
    // both, so changeProfile, the later call, must leave the tool on its profiles.
    EXPECT_EQ(selected, (QStringList{QStringLiteral("1212xx000xx1212"), QStringLiteral("1212xx000xx1212")}));
    EXPECT_EQ(tool.screenName(), QStringLiteral("BatteryOptimizationProfiles"));
}

TEST(BatteryStatusBoxRules, LayoutAndTexts)
{
    EXPECT_FALSE(OPXBatteryStatusViewController::isChargeGreen(34));
    EXPECT_TRUE(OPXBatteryStatusViewController::isChargeGreen(35));
    EXPECT_EQ(OPXBatteryStatusViewController::iconX(0), 30);
    EXPECT_EQ(OPXBatteryStatusViewController::iconX(3), 8);
    // Going from 0 to 1 in the last argument costs 22 of width, the same as the distance between
    // the two icon positions above, 30 - 8.
    EXPECT_EQ(OPXBatteryStatusViewController::maxWidthFor(80, 40, 48, 0)
                  - OPXBatteryStatusViewController::maxWidthFor(80, 40, 48, 1),
              22);
    EXPECT_EQ(OPXBatteryStatusViewController::remainingText(-1), QStringLiteral("Analyzing"));
    EXPECT_EQ(OPXBatteryStatusViewController::remainingText(0), QStringLiteral("Charging"));
    EXPECT_EQ(OPXBatteryStatusViewController::remainingText(61), QStringLiteral("1 hour 1 minute"));
    // Only -1 means "Analyzing"; another negative value gives no text at all, so a caller must
    // handle the empty optional.
    EXPECT_EQ(OPXBatteryStatusViewController::remainingText(-5), std::nullopt);
}
