#pragma once
// The machine's power sources, described with the keys the battery tools read:
//
//   powerSourceDescription(): the first internal battery, as
//     "Current Capacity" (percent), "Max Capacity" (100),
//     "Power Source State" ("AC Power" or "Battery Power"),
//     "Time to Empty", "Time to Full Charge" (minutes; -1 while estimating,
//     0 when not applicable), "BatteryHealth" ("Good", "Fair", "Poor" or the
//     kernel's word), "Is Charging"; none without a battery.
//   batteryInfo(): the same battery's "Voltage" (mV) and "Amperage" (mA,
//     negative while discharging); none without a battery.
//   externalPowerAdapterDetails(): the online adapter, with "Watts" only when
//     the kernel reports its power; none when no adapter is online.
//
// A key whose fact is missing or not a number is left out. The Linux
// implementation reads <sys>/class/power_supply (the hardware roots' /sys by
// default) on every call; a fake answers what the test set. Thread-safe.

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tw {

class PowerSources {
public:
    virtual ~PowerSources() = default;
    virtual std::optional<QVariantMap> powerSourceDescription() const = 0;
    virtual std::optional<QVariantMap> batteryInfo() const = 0;
    virtual std::optional<QVariantMap> externalPowerAdapterDetails() const = 0;
};

class PowerSourcesLinux final : public PowerSources {
public:
    // An empty root means <sys root>/class/power_supply, resolved per call.
    explicit PowerSourcesLinux(QString powerSupplyRoot = {});

    std::optional<QVariantMap> powerSourceDescription() const override;
    std::optional<QVariantMap> batteryInfo() const override;
    std::optional<QVariantMap> externalPowerAdapterDetails() const override;

    // The battery health word for full/design capacity (≥ 80 % "Good",
    // ≥ 50 % "Fair", else "Poor").
    static QString healthForCapacityRatio(double fullToDesign);

private:
    QString root() const;
    QString m_root;
};

class PowerSourcesFake final : public PowerSources {
public:
    std::optional<QVariantMap> powerSourceDescription() const override;
    std::optional<QVariantMap> batteryInfo() const override;
    std::optional<QVariantMap> externalPowerAdapterDetails() const override;

    void setPowerSourceDescription(std::optional<QVariantMap> value);
    void setBatteryInfo(std::optional<QVariantMap> value);
    void setExternalPowerAdapterDetails(std::optional<QVariantMap> value);
    // Merges keys into the description (creating it when absent).
    void updateDescription(const QVariantMap &values);

private:
    mutable QMutex m_mutex;
    std::optional<QVariantMap> m_description, m_battery, m_adapter;
};

} // namespace tw
