#pragma once
// Bluetooth controller power and the paired ("favourite") devices.
//
// The Linux implementation asks BlueZ on the system bus (the first
// org.bluez.Adapter1's "Powered", paired org.bluez.Device1 objects); without
// BlueZ it reads and sets the kernel's rfkill switches and knows no paired
// device. `useSystemBus` false keeps it to rfkill (tests).
//
// Power notifications: startPowerNotifications() makes the service post
// kBluetoothControllerPoweredOnNotification / ...PoweredOffNotification on the
// default local notification centre whenever the controller's power changes
// (BlueZ's PropertiesChanged; the fake posts when its power is set to a new
// value). Call it on the main thread; it is idempotent.

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <memory>

namespace tw {

inline const QString kBluetoothControllerPoweredOnNotification =
    QStringLiteral("BluetoothHostControllerPoweredOnNotification");
inline const QString kBluetoothControllerPoweredOffNotification =
    QStringLiteral("BluetoothHostControllerPoweredOffNotification");

// Posts the on or the off notification (no object, no user-info).
void postBluetoothControllerPowerChanged(bool poweredOn);

class BluetoothPower {
public:
    virtual ~BluetoothPower() = default;
    virtual bool controllerPowered() const = 0;
    virtual void setControllerPowered(bool on) = 0;
    // Addresses of the paired devices.
    virtual QStringList favoriteDevices() const = 0;
    virtual void startPowerNotifications() {}
};

class BluetoothPowerLinux final : public BluetoothPower {
public:
    explicit BluetoothPowerLinux(bool useSystemBus = true);
    ~BluetoothPowerLinux() override;
    bool controllerPowered() const override;
    void setControllerPowered(bool on) override;
    QStringList favoriteDevices() const override;
    void startPowerNotifications() override;

private:
    bool m_useSystemBus;
    std::unique_ptr<QObject> m_receiver; // owns the D-Bus signal connection
};

class BluetoothPowerFake final : public BluetoothPower {
public:
    bool controllerPowered() const override;
    // Posts the power notification when the value changes, as a controller does.
    void setControllerPowered(bool on) override;
    QStringList favoriteDevices() const override;
    void setFavoriteDevices(const QStringList &devices);
    int setPowerCalls() const;

private:
    mutable QMutex m_mutex;
    bool m_on = false;
    QStringList m_devices;
    int m_setCalls = 0;
};

} // namespace tw
