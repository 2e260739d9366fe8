#pragma once
// A battery profile: a name and four system settings (brightness, volume,
// Wi-Fi, Bluetooth) kept for the battery and for the power adapter, the
// loaded flag, the check mark of the editor's list and the active half.
//
// Profiles live in std::shared_ptr (the editor's list owns them); a profile
// owns its two halves (battery first, power adapter second), each half its
// four parameters. Equality is identity: compare the pointers.
//
// Brightness is never below kMinimumBrightness (a profile must not black out
// the screen): every setter and the decoder raise a lower level to it, and
// above 1 is lowered to 1. A negative level stays as it is: it means the
// system had no readable brightness, and such a level is never applied.
//
// setCorrectBrightness()/setCorrectVolume() follow a manual change of the
// system: a value 0.02 or more away from the active half's is stored there and
// "unloadCurrentAccountProfile" is posted. Archived as "QVProfileObject" with
// eleven keys (see encode()). Main thread.

#include "Classes/Plugins/Battery/QVEnergySourceTypeOfProfileObject.h"
#include "Platform/Foundation/Archivable.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tw {
class KeyedUnarchiver;
}

class QVProfileObject : public tw::Archivable, public std::enable_shared_from_this<QVProfileObject> {
    struct Passkey {};

public:
    static inline const QString kClassName = QStringLiteral("QVProfileObject");
    static constexpr double kMinimumBrightness = 0.1;
    // A brightness level as a profile keeps it (see above).
    static double clampedBrightness(double value);

    // A profile filled from the system's current settings (the plain
    // initialiser): no name, not loaded, not checked, can-change switches off.
    static std::shared_ptr<QVProfileObject> profileObject();
    // Reads one archived record (its fields only; nothing from the system).
    static std::shared_ptr<QVProfileObject> decode(tw::KeyedUnarchiver &coder);

    QVProfileObject(Passkey, bool fromSystem);
    ~QVProfileObject() override;

    QString className() const override { return kClassName; }
    void encode(tw::KeyedArchiver &archiver) const override;

    // A new profile (from the system) with this one's name, settings, check
    // mark and loaded flag.
    std::shared_ptr<QVProfileObject> copy() const;
    // A new unnamed, unloaded, unchecked profile with this one's eight settings.
    std::shared_ptr<QVProfileObject> createNewProfileObjectWithTheSameParameterValues() const;

    QString profileName() const { return m_profileName; }
    void setProfileName(const QString &name) { m_profileName = name; }
    bool isHasProfileName() const { return !m_profileName.isEmpty(); }

    double batteryBrightness() const { return m_batteryBrightness; }
    void setBatteryBrightness(double value) { m_batteryBrightness = clampedBrightness(value); }
    double batteryVolume() const { return m_batteryVolume; }
    void setBatteryVolume(double value) { m_batteryVolume = value; }
    bool wifiBatteryState() const { return m_wifiBatteryState; }
    void setWifiBatteryState(bool on) { m_wifiBatteryState = on; }
    bool bluetoothBatteryState() const { return m_bluetoothBatteryState; }
    void setBluetoothBatteryState(bool on) { m_bluetoothBatteryState = on; }
    double powerAdapterBrightness() const { return m_powerAdapterBrightness; }
    void setPowerAdapterBrightness(double value) { m_powerAdapterBrightness = clampedBrightness(value); }
    double powerAdapterVolume() const { return m_powerAdapterVolume; }
    void setPowerAdapterVolume(double value) { m_powerAdapterVolume = value; }
    bool wifiPowerAdapterState() const { return m_wifiPowerAdapterState; }
    void setWifiPowerAdapterState(bool on) { m_wifiPowerAdapterState = on; }
    bool bluetoothPowerAdapterState() const { return m_bluetoothPowerAdapterState; }
    void setBluetoothPowerAdapterState(bool on) { m_bluetoothPowerAdapterState = on; }

    bool isChecked() const { return m_isChecked; }
    void setIsChecked(bool checked) { m_isChecked = checked; }
    bool isLoaded() const { return m_isLoaded; }
    void setIsLoaded(bool loaded) { m_isLoaded = loaded; }
    bool isBatteryWorking() const { return m_isBatteryWorking; }
    void setIsBatteryWorking(bool battery) { m_isBatteryWorking = battery; }
    bool canChangeWiFiBluetoothBattery() const { return m_canChangeBattery; }
    void setCanChangeWiFiBluetoothBattery(bool can) { m_canChangeBattery = can; }
    bool canChangeWiFiBluetoothPowerAdapter() const { return m_canChangePowerAdapter; }
    void setCanChangeWiFiBluetoothPowerAdapter(bool can) { m_canChangePowerAdapter = can; }

    QString currentPowerName() const;

    // The active half's values.
    double correctBrightness() const;
    double correctVolume() const;
    bool correctWifiState() const;
    bool correctBluetoothState() const;
    void setCorrectBrightness(double value);
    void setCorrectVolume(double value);
    void setCorrectWifiState(bool on);
    void setCorrectBluetoothState(bool on);

    // Reads brightness, volume, Wi-Fi, Bluetooth and the power source from the
    // hardware manager into both halves, then refreshes the parameters.
    void feelSettingsFromOsX();

    // The two halves, battery first; owned by the profile.
    QList<QVEnergySourceTypeOfProfileObject *> energySourceProfileTypesArray() const;
    void createEnergySourceProfileTypesArrayWithEmptyProfileParametersValues();
    // The parameters of the first half of that type; none when no half has it.
    std::optional<QList<QVProfileParameter *>> profileParametersArrayForEnergySourceType(qint32 type) const;
    void fillAllParameterValuesInEnergySourceProfileTypesArray();

    // A parameter of this profile held so that it keeps the profile alive.
    std::shared_ptr<QVProfileParameter> retainedParameter(QVProfileParameter *parameter);

private:
    QString m_profileName;
    double m_batteryBrightness = 0;
    double m_batteryVolume = 0;
    bool m_wifiBatteryState = false;
    bool m_bluetoothBatteryState = false;
    double m_powerAdapterBrightness = 0;
    double m_powerAdapterVolume = 0;
    bool m_wifiPowerAdapterState = false;
    bool m_bluetoothPowerAdapterState = false;
    bool m_isChecked = false;
    bool m_isLoaded = false;
    bool m_isBatteryWorking = false;
    bool m_canChangeBattery = false;
    bool m_canChangePowerAdapter = false;
    std::vector<std::unique_ptr<QVEnergySourceTypeOfProfileObject>> m_halves;
};

using QVProfileObjectPtr = std::shared_ptr<QVProfileObject>;
using QVProfileList = QList<QVProfileObjectPtr>;
