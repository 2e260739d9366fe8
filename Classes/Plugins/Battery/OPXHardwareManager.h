#pragma once
// The main application's one access point to the power and output hardware:
// Wi-Fi and Bluetooth power, display brightness, the default output device's
// volume, and the battery's facts. It keeps no state: every call reads the
// hardware afresh through the services of tw::PowerHardware (which tests
// replace with fakes). Missing hardware answers false, -1, 0 or none as each
// method says; nothing is reported as an error. Called on the main thread.

#include <QString>
#include <QVariantMap>

#include <optional>

class OPXHardwareManager {
public:
    // An empty root reads the power sources of tw::PowerHardware; a root
    // reads the power-supply folder given (fixture trees).
    explicit OPXHardwareManager(QString powerSupplyRoot = {});

    // The process-wide instance.
    static OPXHardwareManager &sharedManager();

    // Wi-Fi: false when there is no Wi-Fi interface.
    bool wifiState() const;
    void setWifiState(bool on) const;
    bool isAvailableWiFi() const;

    // Bluetooth: present when there is at least one paired device.
    bool bluetoothState() const;
    void setBluetoothState(bool on) const;
    bool isAvailableBluetooth() const;
    // Starts the controller's power notifications (see BluetoothPower.h).
    void startBluetoothPowerNotifications() const;

    // Brightness 0 to 1 of the first readable display; -1 when none.
    double brightness() const;
    // Sets every display with a mode to the value (clamped to 0..1); prints the
    // display services' messages on failure.
    void setBrightness(double value) const;
    bool isHasBrightness() const;

    // Output volume 0 to 1; -1 without a default output device or volume.
    double volume() const;
    // Outside 0..1 does nothing; below 0.001 mutes and then sets the volume,
    // otherwise sets the volume and then un-mutes.
    void setVolume(double value) const;
    bool isHasVolume() const;
    quint32 defaultOutputDeviceID() const;

    std::optional<QVariantMap> powerDescription() const;
    bool deviceHasBattery() const;
    quint64 currentBatteryCapacity() const;
    bool isBatteryPower() const;
    qint64 timeToEmptyBatteryIntegerValue() const;
    qint64 timeToFullChargeIntegerValue() const;
    QString batteryHealthStringValue() const;

    std::optional<QVariantMap> batteryDescription() const;
    double currentBatteryMiliVoltage() const;
    double currentBatteryMiliAmperage() const;
    double batteryPowerConsumptionInMicroWatt() const;

    // The online power adapter's details ("Watts" when known); none on battery.
    std::optional<QVariantMap> externalPowerAdapterDetails() const;

    QString timeToEmptyBatteryString() const;
    QString timeToFullChargeString() const;
    static QString batteryTimeRemainingForMinutes(qint64 minutes);

private:
    QString m_powerSupplyRoot;
};
