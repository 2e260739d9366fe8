#pragma once
// Hardware facts of the machine for the battery tool and the registry.
// For now it answers whether the machine has a battery: a power supply of
// type "Battery" under the kernel's power-supply class whose scope is not
// "Device" (a wireless mouse's or keyboard's battery is not the machine's).
//
// The power-supply folder is injectable; by default it lies under the
// hardware roots' /sys (which tests point at fixture trees). Reads the file
// system on every call; any thread.

#include <QString>

class OPXHardwareManager {
public:
    // An empty root means <sys root>/class/power_supply, resolved per call.
    explicit OPXHardwareManager(QString powerSupplyRoot = {});

    // The process-wide instance, reading the live machine.
    static OPXHardwareManager &sharedManager();

    bool deviceHasBattery() const;

private:
    QString m_powerSupplyRoot;
};
