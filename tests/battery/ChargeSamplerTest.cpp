// The charge graph's sampler with fake hardware and manual steps.
#include "Classes/Plugins/Battery/QVBatteryChargeSampler.h"
#include "Platform/Hardware/PowerHardware.h"

#include <gtest/gtest.h>

namespace {

// Steps the charge graph's sampler by hand over fake power sources, and checks its texts, scaling,
// sliding window and the joining of curves when the power source changes. The step helper adds one
// sample and then requests its values for the three plots, because the overlap between curves
// depends on those requests as well as on newData. Tests of the curves first set the sampler's
// previous state to match the fake, then flip the fake with plugIn.
class ChargeSampler : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugIn(true);
        // 12000 times 1000 gives the 12000000 microwatts the consumption text shows; the negative
        // amperage stands for discharge.
        fakes.powerSources->setBatteryInfo(
            QVariantMap{{QStringLiteral("Voltage"), 12000.0}, {QStringLiteral("Amperage"), -1000.0}});
    }
    // The charge stays at 80 whichever source is set, so 80.0 on a curve is the charge and any
    // other value is the scaled consumption.
    void plugIn(bool adapter)
    {
        fakes.powerSources->updateDescription(
            {{QStringLiteral("Power Source State"), adapter ? QStringLiteral("AC Power") : QStringLiteral("Battery Power")},
             {QStringLiteral("Current Capacity"), 80}});
    }
    // One step, asking for the new record as a plotting package does.
    QList<std::optional<double>> step(QVBatteryChargeSampler &sampler)
    {
        sampler.newData();
        QList<std::optional<double>> ys;
        // The newest record is last; its index stops at 599 once the window is full.
        const qsizetype record = sampler.numberOfRecords() - 1;
        for (const auto plot : {QVBatteryChargeSampler::Charged, QVBatteryChargeSampler::PluggedIn,
                                QVBatteryChargeSampler::BatteryPower}) {
            // The X value is dropped, but the request is still made, as a plot would make it. Keep
            // the order of plots and fields: the overlap test counts on this sequence.
            sampler.numberForPlot(plot, QVBatteryChargeSampler::X, record);
            ys.append(sampler.numberForPlot(plot, QVBatteryChargeSampler::Y, record));
        }
        return ys;
    }
    tw::FakePowerHardware fakes;
};

} // namespace

TEST(ChargeSamplerTexts, MicrowattsAndGroups)
{
    // The fraction is cut, not rounded: 999.9 gives 999. Groups after the first are padded to
    // three digits, so 1009 becomes 1.009. From 1000000000 up the number is written without
    // separators.
    const struct {
        double value;
        const char *text;
    } rows[] = {{999, "999 microwatts"},
                {999.9, "999 microwatts"},
                {1009, "1.009 microwatts"},
                {12345678, "12.345.678 microwatts"},
                {1000000, "1.000.000 microwatts"},
                {1000000000, "1000000000 microwatts"},
                {2500000000.0, "2500000000 microwatts"},
                {0, "0 microwatts"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(QVBatteryChargeSampler::formatNumberInMicroWatts(row.value), QLatin1String(row.text));
    }
    EXPECT_EQ(QVBatteryChargeSampler::provideNumberInThreeDigitsFormat(0), QStringLiteral("000"));
    EXPECT_EQ(QVBatteryChargeSampler::provideNumberInThreeDigitsFormat(9), QStringLiteral("009"));
    EXPECT_EQ(QVBatteryChargeSampler::provideNumberInThreeDigitsFormat(10), QStringLiteral("010"));
    EXPECT_EQ(QVBatteryChargeSampler::provideNumberInThreeDigitsFormat(999), QStringLiteral("999"));
}

TEST_F(ChargeSampler, ScaleAgainstTheAdapterRating)
{
    QVBatteryChargeSampler sampler;
    // Without a rating the sampler falls back to 100 W, that is 100000000 microwatts, so 50000000
    // scales to 50.
    fakes.powerSources->setExternalPowerAdapterDetails(QVariantMap{}); // no "Watts"
    sampler.determineBatteryNominalWattageIfBatteryExists();
    EXPECT_EQ(sampler.adapterRatingMicroWatts(), 100000000.0);
    EXPECT_EQ(sampler.scaleBatteryPowerInZeroOneHundredInterval(50000000), 50.0);
    // The scale is held within 1 and 99: 0 is raised to 1, and 500000000, five times the rating,
    // is cut to 99.
    EXPECT_EQ(sampler.scaleBatteryPowerInZeroOneHundredInterval(0), 1.0);
    EXPECT_EQ(sampler.scaleBatteryPowerInZeroOneHundredInterval(500000000), 99.0);
    fakes.powerSources->setExternalPowerAdapterDetails(QVariantMap{{QStringLiteral("Watts"), 60}});
    // The rating is read when this is called, so it must run again after the adapter changes. At
    // 60 W, 30000000 is half.
    sampler.determineBatteryNominalWattageIfBatteryExists();
    EXPECT_EQ(sampler.scaleBatteryPowerInZeroOneHundredInterval(30000000), 50.0);
}

TEST_F(ChargeSampler, WindowSlidesAfterSixHundredSamples)
{
    QVBatteryChargeSampler sampler;
    int removed = 0;
    QObject::connect(&sampler, &QVBatteryChargeSampler::recordsRemovedAtFront, &sampler, [&] { ++removed; });
    for (int i = 0; i < 600; ++i)
        sampler.newData();
    EXPECT_EQ(sampler.numberOfRecords(), 600);
    // Exactly 600 samples fill the window without removing one; each further sample drops one from
    // the front.
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(sampler.xVisibleRange(), (std::pair<double, double>(0, 600)));
    sampler.newData();
    sampler.newData();
    EXPECT_EQ(sampler.numberOfRecords(), 600);
    EXPECT_EQ(sampler.plotDataOfBatteryPower().size(), 600);
    EXPECT_EQ(removed, 2);
    // The index counts all samples from 0, so 602 samples end at 601. The visible range then
    // starts at 601 - 600 = 1 and keeps its length of 600.
    EXPECT_EQ(sampler.currentIndex(), 601);
    EXPECT_EQ(sampler.xVisibleRange(), (std::pair<double, double>(1, 600)));
    EXPECT_EQ(sampler.xOuterRange(), (std::pair<double, double>(602, 601)));
}

TEST_F(ChargeSampler, UnpluggingJoinsTheCurves)
{
    QVBatteryChargeSampler sampler;
    // Agrees with the adapter set in SetUp, so the first step is an ordinary charging sample and
    // lands on the Charged curve alone.
    sampler.setPreviousStateIsBatteryPower(false);
    auto ys = step(sampler);
    EXPECT_EQ(ys, (QList<std::optional<double>>{80.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(sampler.consumptionText(), QStringLiteral("Charging"));

    plugIn(false);
    ys = step(sampler); // the change: every curve takes the sample
    EXPECT_TRUE(ys[0] && ys[1] && ys[2]);
    EXPECT_EQ(sampler.consumptionText(), QStringLiteral("Current energy consumption: 12.000.000 microwatts"));
    ys = step(sampler); // the overlap's second request ends "Charged"
    EXPECT_TRUE(ys[0] && ys[1] && ys[2]);
    // The overlap lasted two samples. From the third, Charged has no value, PluggedIn carries the
    // charge, and BatteryPower carries 12000000 of 100000000, which is 12.
    ys = step(sampler);
    EXPECT_EQ(ys[0], std::nullopt);
    EXPECT_EQ(ys[1], 80.0);
    EXPECT_EQ(ys[2], 12.0);

    plugIn(true);
    ys = step(sampler);
    EXPECT_TRUE(ys[0] && ys[1] && ys[2]);
    // Uses up the second overlapping sample, so the next step shows the settled state.
    step(sampler);
    ys = step(sampler);
    EXPECT_EQ(ys, (QList<std::optional<double>>{80.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(sampler.consumptionText(), QStringLiteral("Charging"));
}

TEST_F(ChargeSampler, TimerRunsUntilKilled)
{
    QVBatteryChargeSampler sampler;
    sampler.generateData();
    EXPECT_TRUE(sampler.isSampling());
    // Starting the timer takes no sample at once: the index keeps its initial -1 until the first
    // tick.
    EXPECT_EQ(sampler.currentIndex(), -1);
    sampler.killGraph();
    EXPECT_FALSE(sampler.isSampling());
}
