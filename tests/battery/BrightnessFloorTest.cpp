// A profile's brightness never goes below 0.1, wherever it is set: the edit
// sheet's slider, the setters the outline and the system's changes use, the
// system's own level, and a record read back with 0 in it. The "unknown"
// level (-1) is kept, so it is still never applied.

#include "Classes/Plugins/Battery/QVAccountProfileFile.h"
#include "Classes/Plugins/Battery/QVProfileObject.h"
#include "Classes/Plugins/Battery/QVProfileParameter.h"
#include "Classes/Plugins/Battery/ui/QVBatteryProfileController.h"
#include "Classes/Plugins/Battery/ui/QVNewProfileController.h"
#include "Classes/Plugins/Battery/ui/QVPowerAdapterController.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/PowerHardware.h"
#include "tests/support/TempEnvironment.h"

#include <QSlider>

namespace {

class BrightnessFloor : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        fakes = std::make_unique<tw::FakePowerHardware>();
        setSystemBrightness(0.5f);
    }
    void TearDown() override
    {
        fakes.reset();
        TempEnvironmentTest::TearDown();
    }
    void setSystemBrightness(float level)
    {
        fakes->displays->setDisplays({{0, tw::DisplayBrightnessFake::Display{true, true, true, level}}});
    }
    std::unique_ptr<tw::FakePowerHardware> fakes;
};

} // namespace

TEST_F(BrightnessFloor, TheEditSheetsSliderStopsAtTheMinimum)
{
    auto profile = QVProfileObject::profileObject();
    profile->setProfileName(QStringLiteral("Night"));
    QVNewProfileController sheet;
    sheet.importProfileObject(profile, {profile});
    for (QSlider *slider : {sheet.batteryProfileController()->brightnessSlider(),
                            sheet.powerAdapterController()->brightnessSlider()}) {
        slider->setValue(0);
        EXPECT_EQ(slider->value(), 10);
    }
    sheet.open();
    sheet.saveAccountSettings();
    EXPECT_EQ(profile->batteryBrightness(), double(0.1f));
    EXPECT_EQ(profile->powerAdapterBrightness(), double(0.1f));
}

TEST_F(BrightnessFloor, EverySetterAndTheSystemsLevelKeepTheFloor)
{
    auto profile = QVProfileObject::profileObject();
    const struct {
        double set;
        double kept;
    } rows[] = {{0, 0.1}, {0.05, 0.1}, {0.1, 0.1}, {0.6, 0.6}, {1.5, 1.0}, {-1, -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.set);
        profile->setBatteryBrightness(row.set);
        profile->setPowerAdapterBrightness(row.set);
        EXPECT_DOUBLE_EQ(profile->batteryBrightness(), row.kept);
        EXPECT_DOUBLE_EQ(profile->powerAdapterBrightness(), row.kept);
    }
    // The outline's parameter writes through the same setter.
    QVProfileParameter *brightness = profile->profileParametersArrayForEnergySourceType(1)->at(0);
    brightness->setValue(0);
    EXPECT_DOUBLE_EQ(profile->batteryBrightness(), 0.1);

    // A screen turned all the way down is followed at the minimum.
    profile->setBatteryBrightness(0.5);
    profile->setPowerAdapterBrightness(0.5);
    profile->setCorrectBrightness(0);
    EXPECT_DOUBLE_EQ(profile->correctBrightness(), 0.1);
    setSystemBrightness(0.0f);
    // (Read back through the outline's single-precision parameters.)
    EXPECT_FLOAT_EQ(float(QVProfileObject::profileObject()->batteryBrightness()), 0.1f);
}

TEST_F(BrightnessFloor, AStoredZeroIsReadAsTheMinimum)
{
    auto profile = QVProfileObject::profileObject();
    profile->setProfileName(QStringLiteral("Dark"));
    profile->setPowerAdapterBrightness(0.7);
    // The record as an older version (or a hand-edited file) stored it.
    QVariantMap archive = tw::propertyListFromData(QVAccountProfileFile::encode({profile})).toMap();
    QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    for (QVariant &object : objects) {
        QVariantMap record = object.toMap();
        if (record.contains(QStringLiteral("batteryBrightness"))) {
            record.insert(QStringLiteral("batteryBrightness"), 0.0);
            object = record;
        }
    }
    archive.insert(QStringLiteral("$objects"), objects);
    const auto read = QVAccountProfileFile::decode(tw::dataFromPropertyList(archive, tw::PropertyListFormat::Binary));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1);
    EXPECT_FLOAT_EQ(float(read->at(0)->batteryBrightness()), 0.1f);
    EXPECT_EQ(read->at(0)->powerAdapterBrightness(), double(0.7f));
    EXPECT_FLOAT_EQ(read->at(0)->profileParametersArrayForEnergySourceType(1)->at(0)->value(), 0.1f);
}
