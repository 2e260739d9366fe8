/*
 * Samples charge and power draw once a second into two parallel lists and answers a plot's
 * requests for coordinates from them. The requests are not passive: each one rechecks the power
 * source, and each valid Y request for the Charged plot advances a counter that ends the
 * transition after a change of source. The number and order of numberForPlot() calls therefore
 * matter. newData() announces removals and insertions by signals while the step is still under
 * way, and a view is expected to ask back for the new record.
 */
#include "Classes/Plugins/Battery/QVBatteryChargeSampler.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"

#include <cmath>

QVBatteryChargeSampler::QVBatteryChargeSampler(QObject *parent)
    : QObject(parent)
{
    m_plotData.reserve(kCapacity);
    m_plotDataOfBatteryPower.reserve(kCapacity);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &QVBatteryChargeSampler::newData);
    // Until this has run, power is scaled against the default rating.
    tw::dispatch::after(500, this, [this] { determineBatteryNominalWattageIfBatteryExists(); });
}

QVBatteryChargeSampler::~QVBatteryChargeSampler()
{
    killGraph();
}

QString QVBatteryChargeSampler::plotIdentifier(Plot plot)
{
    switch (plot) {
    case Charged: return QStringLiteral("Charged");
    case PluggedIn: return QStringLiteral("PluggedIn");
    case BatteryPower: return QStringLiteral("BatteryPower");
    }
    return {};
}

void QVBatteryChargeSampler::generateData()
{
    m_plotData.clear();
    m_plotDataOfBatteryPower.clear();
    m_currentIndex = -1;
    m_timer.start();
    emit dataReset();
    tw::dispatch::after(1000, this, [this] { createFirstPoints(); });
}

void QVBatteryChargeSampler::createFirstPoints()
{
    newData();
    newData();
}

void QVBatteryChargeSampler::killGraph()
{
    m_timer.stop();
}

void QVBatteryChargeSampler::newData()
{
    // The signals below are emitted in mid-step; a receiver that leads back here would otherwise
    // add a second sample inside the first. The nested call is dropped, not queued.
    if (m_inStep)
        return; // a step is under way
    m_inStep = true;
    const OPXHardwareManager &hardware = OPXHardwareManager::sharedManager();
    // Room is made before appending, so neither list grows past 600. Both lose their first entry
    // together, since one record index serves both.
    if (m_plotData.size() >= kCapacity) {
        m_plotData.removeFirst();
        m_plotDataOfBatteryPower.removeFirst();
        emit recordsRemovedAtFront();
    }
    emit xRangesChanged();

    // Only the magnitude is used; the sign of the reading is dropped.
    const double consumption = std::fabs(hardware.batteryPowerConsumptionInMicroWatt());
    const QString text = hardware.isBatteryPower() || m_powerSourceJustChanged
                             ? tw::stringWithFormat(tw::localizedString(QStringLiteral("Current energy consumption: %@")),
                                                    {formatNumberInMicroWatts(consumption)})
                             : tw::localizedString(QStringLiteral("Charging"));
    if (text != m_consumptionText) {
        m_consumptionText = text;
        emit consumptionTextChanged(text);
    }
    m_plotData.append(hardware.currentBatteryCapacity());
    m_plotDataOfBatteryPower.append(scaleBatteryPowerInZeroOneHundredInterval(consumption));
    emit recordsInserted(m_plotData.size() - 1);
    // Raised after recordsInserted, so a view that asks from within that signal gets X as -1 for
    // the first sample and 0 for the second.
    ++m_currentIndex;
    m_inStep = false;
}

std::pair<double, double> QVBatteryChargeSampler::xOuterRange() const
{
    return m_currentIndex >= kCapacity ? std::pair<double, double>(double(m_currentIndex + 1), double(kCapacity + 1))
                                       : std::pair<double, double>(-1.0, double(kCapacity + 1));
}

// A window of fixed length 600 that starts to slide once the index passes 600: index 599 gives a
// start of 0, index 650 a start of 50.
std::pair<double, double> QVBatteryChargeSampler::xVisibleRange() const
{
    return {m_currentIndex >= kCapacity ? double(m_currentIndex - kCapacity) : 0.0, double(kCapacity)};
}

// The counter is noted when the source changes, and the transition ends once it stands 2 higher: a
// change at 7 holds through 8 and ends at 9. The exact comparison cannot be skipped over, because
// this runs before each request and a request raises the counter by one at most. The mark of -100
// means no change is pending.
void QVBatteryChargeSampler::trackPowerSource()
{
    const bool battery = OPXHardwareManager::sharedManager().isBatteryPower();
    if (battery != m_previousStateIsBatteryPower) {
        m_previousStateIsBatteryPower = battery;
        m_changeMark = m_requestCounter;
        m_powerSourceJustChanged = true;
    } else if (m_changeMark != m_requestCounter && m_requestCounter == m_changeMark + 2) {
        m_changeMark = -100;
        m_powerSourceJustChanged = false;
    }
}

std::optional<double> QVBatteryChargeSampler::numberForPlot(Plot plot, Field field, qsizetype recordIndex)
{
    trackPowerSource();
    if (recordIndex < 0 || recordIndex >= m_plotData.size())
        return std::nullopt;
    const bool battery = m_previousStateIsBatteryPower;
    switch (plot) {
    case Charged:
        // X returns before the counter moves, so asking a record for X and Y counts as one
        // request. X is the index of the latest step, not of the given record, which suits a view
        // that asks only for the newest one.
        if (field == X)
            return double(m_currentIndex);
        if (m_requestCounter < -1) {
            m_requestCounter = 0;
            m_changeMark = -1;
        } else {
            ++m_requestCounter;
        }
        if (!battery || m_powerSourceJustChanged)
            return double(m_plotData.at(recordIndex));
        return std::nullopt;
    case PluggedIn:
        if (field == X)
            return double(m_currentIndex);
        if (battery || m_powerSourceJustChanged)
            return double(m_plotData.at(recordIndex));
        return std::nullopt;
    case BatteryPower:
        if (!battery && !m_powerSourceJustChanged)
            return std::nullopt;
        return field == X ? double(m_currentIndex) : m_plotDataOfBatteryPower.at(recordIndex);
    }
    return std::nullopt;
}

void QVBatteryChargeSampler::determineBatteryNominalWattageIfBatteryExists()
{
    const qint64 watts = OPXHardwareManager::sharedManager()
                             .externalPowerAdapterDetails()
                             .value_or(QVariantMap{})
                             .value(QStringLiteral("Watts"))
                             .toLongLong();
    // No adapter details or no "Watts" entry both read as 0 and select the default, which also
    // keeps the later division away from zero. An adapter of 60 W gives 60,000,000.
    m_ratingMicroWatts = watts != 0 ? double(watts) * 1000000.0 : kDefaultRatingMicroWatts;
}

// At a rating of 60,000,000, a draw of 30,000,000 gives 50. No draw gives 1, and anything at or
// above 99 percent of the rating gives 99.
double QVBatteryChargeSampler::scaleBatteryPowerInZeroOneHundredInterval(double microWatts) const
{
    const double scaled = microWatts * 100.0 / m_ratingMicroWatts;
    if (scaled <= 1)
        return 1;
    if (scaled >= 99)
        return 99;
    return scaled;
}

// Pads the groups after the first: 7 becomes "007" and 42 becomes "042". Negative numbers and
// those from 100 up are left as they are.
QString QVBatteryChargeSampler::provideNumberInThreeDigitsFormat(qint64 number)
{
    if (number >= 0 && number <= 9)
        return QStringLiteral("00%1").arg(number);
    if (number >= 10 && number <= 99)
        return QStringLiteral("0%1").arg(number);
    return QString::number(number);
}

QString QVBatteryChargeSampler::formatNumberInMicroWatts(double microWatts)
{
    // Converting NaN or infinity to an integer is undefined, so both are shown as 0.
    const qint64 x = std::isfinite(microWatts) ? qint64(microWatts) : 0;
    const QString unit = tw::localizedString(QStringLiteral("microwatts"));
    if (x >= 1000000000)
        return QStringLiteral("%1 %2").arg(x).arg(unit);
    // Groups of three are split off by division and remainder: 12345678 gives 12, 345 and 678,
    // shown as "12.345.678". From 1000000000 on, the number is written without grouping.
    if (x >= 1000000)
        return QStringLiteral("%1.%2.%3 %4")
            .arg(QString::number(x / 1000000), provideNumberInThreeDigitsFormat(x / 1000 % 1000),
                 provideNumberInThreeDigitsFormat(x % 1000), unit);
    if (x >= 1000)
        return QStringLiteral("%1.%2 %3").arg(QString::number(x / 1000), provideNumberInThreeDigitsFormat(x % 1000), unit);
    return QStringLiteral("%1 %2").arg(x).arg(unit);
}
