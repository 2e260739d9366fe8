/*
 * Turns the kernel's power-supply folders into key-value maps. Each Linux query lists the supplies
 * anew, picks the battery or the online adapter and reads its attribute files one by one, so
 * nothing is cached and the values in one map may come from slightly different moments. number()
 * turns a malformed attribute into nullopt, and the queries then leave out the key or fall back to
 * another reading or a fixed value. The fake instead stores three maps and guards them with one
 * mutex.
 */
#include "Platform/Hardware/PowerSources.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>

#include <cmath>

namespace tw {
namespace {

// The type is read while listing because the searches for a battery and for an adapter both test
// it; other attributes are read when needed.
struct Supply {
    QDir dir;
    QString type;
};

QString attribute(const QDir &dir, const QString &name)
{
    return readTrimmedTextFile(dir.filePath(name));
}

std::optional<double> number(const QDir &dir, const QString &name)
{
    bool ok = false;
    const double value = attribute(dir, name).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QList<Supply> supplies(const QString &root)
{
    const QDir dir(root);
    QList<Supply> result;
    // Entries of the power-supply class are symbolic links to the devices.
    const auto names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        Supply supply{QDir(dir.filePath(name)), {}};
        supply.type = attribute(supply.dir, QStringLiteral("type"));
        result.append(supply);
    }
    return result;
}

// The machine's own battery: a wireless mouse's or keyboard's has scope "Device".
std::optional<QDir> firstBattery(const QList<Supply> &all)
{
    // The supplies are sorted by name, so with BAT0 and BAT1 present the choice is BAT0 on each
    // call, and the queries agree on the battery they describe.
    for (const Supply &supply : all) {
        if (supply.type == QLatin1String("Battery")
            && attribute(supply.dir, QStringLiteral("scope")) != QLatin1String("Device"))
            return supply.dir;
    }
    return std::nullopt;
}

bool isAdapter(const Supply &supply)
{
    return supply.type == QLatin1String("Mains");
}

std::optional<QDir> onlineAdapter(const QList<Supply> &all)
{
    for (const Supply &supply : all) {
        // An adapter whose "online" value is missing or not a number counts as offline.
        if (isAdapter(supply) && number(supply.dir, QStringLiteral("online")).value_or(0) != 0)
            return supply.dir;
    }
    return std::nullopt;
}

// Energy (µWh with µW) or charge (µAh with µA) readings of a battery.
struct Levels {
    std::optional<double> now, full, design, rate;
};

Levels levels(const QDir &battery)
{
    Levels energy{number(battery, QStringLiteral("energy_now")), number(battery, QStringLiteral("energy_full")),
                  number(battery, QStringLiteral("energy_full_design")),
                  number(battery, QStringLiteral("power_now"))};
    // energy_now alone decides the family of units, and the four readings stay together: dividing
    // µWh by µA would give meaningless times. A battery with energy_now but no power_now therefore
    // has no rate, even if current_now exists.
    if (energy.now)
        return energy;
    return {number(battery, QStringLiteral("charge_now")), number(battery, QStringLiteral("charge_full")),
            number(battery, QStringLiteral("charge_full_design")), number(battery, QStringLiteral("current_now"))};
}

// The rate must be above zero, which the callers check. The units cancel out: 30,000,000 µWh at
// 15,000,000 µW is 2 hours, so 120. A negative amount, as when a battery reads above its full
// level, counts as 0.
qint64 minutes(double amount, double rate)
{
    return qint64(std::llround(std::max(0.0, amount) / rate * 60.0));
}

} // namespace

PowerSourcesLinux::PowerSourcesLinux(QString powerSupplyRoot)
    : m_root(std::move(powerSupplyRoot))
{
}

QString PowerSourcesLinux::root() const
{
    return m_root.isEmpty() ? HardwareRoots::current().sys + QStringLiteral("/class/power_supply") : m_root;
}

QString PowerSourcesLinux::healthForCapacityRatio(double fullToDesign)
{
    if (fullToDesign >= 0.8)
        return QStringLiteral("Good");
    if (fullToDesign >= 0.5)
        return QStringLiteral("Fair");
    return QStringLiteral("Poor");
}

std::optional<QVariantMap> PowerSourcesLinux::powerSourceDescription() const
{
    const QList<Supply> all = supplies(root());
    const std::optional<QDir> battery = firstBattery(all);
    if (!battery)
        return std::nullopt;

    QVariantMap description;
    description.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    // The kernel's "capacity" is already a percentage, so the maximum is a constant.
    description.insert(QStringLiteral("Max Capacity"), qint64(100));
    if (const auto capacity = number(*battery, QStringLiteral("capacity")))
        description.insert(QStringLiteral("Current Capacity"), qint64(std::llround(*capacity)));
    // Decided by the adapter, not by the battery's status: a battery that discharges while an
    // adapter is online still gives "AC Power".
    description.insert(QStringLiteral("Power Source State"),
                       onlineAdapter(all) ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));

    const QString status = attribute(*battery, QStringLiteral("status"));
    const bool discharging = status == QLatin1String("Discharging");
    const bool charging = status == QLatin1String("Charging");
    description.insert(QStringLiteral("Is Charging"), charging);

    const Levels level = levels(*battery);
    // Some drivers sign the rate by direction, so only its size is used. A missing rate becomes 0,
    // which the tests below take as unknown.
    const double rate = std::fabs(level.rate.value_or(0));
    qint64 toEmpty = 0;
    qint64 toFull = 0;
    // Both times stay 0 unless the status matches, so "Full" or "Not charging" gives 0 twice. The
    // -1 stands for a matching status whose readings do not allow a result.
    if (discharging)
        toEmpty = rate > 0 && level.now ? minutes(*level.now, rate) : -1;
    // With 50 Wh full, 40 Wh now and a rate of 20 W, the remaining 10 Wh take 30 minutes.
    if (charging)
        toFull = rate > 0 && level.now && level.full ? minutes(*level.full - *level.now, rate) : -1;
    description.insert(QStringLiteral("Time to Empty"), toEmpty);
    description.insert(QStringLiteral("Time to Full Charge"), toFull);

    // The kernel's word wins; the ratio serves only when that word is absent or "Unknown". A full
    // level of 35 Wh against a design of 50 Wh is 0.7, so "Fair". The design level must be above
    // zero because it divides.
    const QString health = attribute(*battery, QStringLiteral("health"));
    if (!health.isEmpty() && health != QLatin1String("Unknown"))
        description.insert(QStringLiteral("BatteryHealth"), health);
    else if (level.full && level.design && *level.design > 0)
        description.insert(QStringLiteral("BatteryHealth"), healthForCapacityRatio(*level.full / *level.design));
    return description;
}

std::optional<QVariantMap> PowerSourcesLinux::batteryInfo() const
{
    const std::optional<QDir> battery = firstBattery(supplies(root()));
    if (!battery)
        return std::nullopt;
    QVariantMap info;
    const auto microVolts = number(*battery, QStringLiteral("voltage_now"));
    // Microvolts to millivolts: 12,000,000 becomes 12000.
    if (microVolts)
        info.insert(QStringLiteral("Voltage"), *microVolts / 1000.0);
    std::optional<double> milliAmperes;
    // A measured current is preferred. Otherwise power over voltage gives amperes, and the factor
    // 1000 makes them milliamperes: 15,000,000 µW at 12,000,000 µV is 1.25 A, so 1250.
    if (const auto microAmperes = number(*battery, QStringLiteral("current_now")))
        milliAmperes = std::fabs(*microAmperes) / 1000.0;
    else if (const auto microWatts = number(*battery, QStringLiteral("power_now")); microWatts && microVolts
             && *microVolts > 0)
        milliAmperes = std::fabs(*microWatts) / *microVolts * 1000.0; // batteries that report power only
    if (milliAmperes) {
        const bool discharging = attribute(*battery, QStringLiteral("status")) == QLatin1String("Discharging");
        // The sign comes from the status alone, since the readings above were stripped of theirs.
        info.insert(QStringLiteral("Amperage"), discharging ? -*milliAmperes : *milliAmperes);
    }
    return info;
}

std::optional<QVariantMap> PowerSourcesLinux::externalPowerAdapterDetails() const
{
    const std::optional<QDir> adapter = onlineAdapter(supplies(root()));
    if (!adapter)
        return std::nullopt;
    QVariantMap details;
    const auto microWatts = number(*adapter, QStringLiteral("power_now"));
    const auto microVolts = number(*adapter, QStringLiteral("voltage_max"));
    const auto microAmperes = number(*adapter, QStringLiteral("current_max"));
    // The reported power comes first, in µW. Failing that, the largest voltage times the largest
    // current gives a rating, not the present draw; µV times µA needs the divisor 1e12: 20,000,000
    // × 3,250,000 is 6.5e13, so 65 W.
    if (microWatts && *microWatts > 0)
        details.insert(QStringLiteral("Watts"), qint64(std::llround(*microWatts / 1e6)));
    else if (microVolts && microAmperes && *microVolts * *microAmperes > 0)
        details.insert(QStringLiteral("Watts"), qint64(std::llround(*microVolts * *microAmperes / 1e12)));
    // May be empty, which still tells the caller that an adapter is online, unlike nullopt.
    return details;
}

std::optional<QVariantMap> PowerSourcesFake::powerSourceDescription() const
{
    // The returned copy is made before the locker releases the mutex, so a setter on another
    // thread cannot change it midway.
    QMutexLocker lock(&m_mutex);
    return m_description;
}

std::optional<QVariantMap> PowerSourcesFake::batteryInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_battery;
}

std::optional<QVariantMap> PowerSourcesFake::externalPowerAdapterDetails() const
{
    QMutexLocker lock(&m_mutex);
    return m_adapter;
}

void PowerSourcesFake::setPowerSourceDescription(std::optional<QVariantMap> value)
{
    QMutexLocker lock(&m_mutex);
    m_description = std::move(value);
}

void PowerSourcesFake::setBatteryInfo(std::optional<QVariantMap> value)
{
    QMutexLocker lock(&m_mutex);
    m_battery = std::move(value);
}

void PowerSourcesFake::setExternalPowerAdapterDetails(std::optional<QVariantMap> value)
{
    QMutexLocker lock(&m_mutex);
    m_adapter = std::move(value);
}

void PowerSourcesFake::updateDescription(const QVariantMap &values)
{
    QMutexLocker lock(&m_mutex);
    if (!m_description)
        m_description = QVariantMap{};
    // Values for keys already present are overwritten and the other keys stay. The merge runs
    // under one lock, so readers do not see it half done.
    m_description->insert(values);
}

} // namespace tw
