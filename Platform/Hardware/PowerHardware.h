#pragma once
// The one place that chooses the power and output hardware services: power
// sources, Wi-Fi, Bluetooth, display brightness and audio output. By default
// the Linux implementations (created on first use); tests install fakes with
// setCurrent() and go back with reset(). Thread-safe; a change is seen by the
// next call of current().

#include "Platform/Hardware/AudioOutput.h"
#include "Platform/Hardware/BluetoothPower.h"
#include "Platform/Hardware/DisplayBrightness.h"
#include "Platform/Hardware/PowerSources.h"
#include "Platform/Hardware/WiFiPower.h"

#include <memory>

namespace tw {

struct PowerHardware {
    std::shared_ptr<PowerSources> powerSources;
    std::shared_ptr<WiFiPower> wifi;
    std::shared_ptr<BluetoothPower> bluetooth;
    std::shared_ptr<DisplayBrightness> displays;
    std::shared_ptr<AudioOutput> audio;

    static PowerHardware current();
    // Services left null in `hardware` keep the Linux implementation.
    static void setCurrent(const PowerHardware &hardware);
    static void reset();
};

// A full set of fakes, installed for the lifetime of the object (tests).
struct FakePowerHardware {
    FakePowerHardware();
    ~FakePowerHardware();
    FakePowerHardware(const FakePowerHardware &) = delete;
    FakePowerHardware &operator=(const FakePowerHardware &) = delete;

    std::shared_ptr<PowerSourcesFake> powerSources = std::make_shared<PowerSourcesFake>();
    std::shared_ptr<WiFiPowerFake> wifi = std::make_shared<WiFiPowerFake>();
    std::shared_ptr<BluetoothPowerFake> bluetooth = std::make_shared<BluetoothPowerFake>();
    std::shared_ptr<DisplayBrightnessFake> displays = std::make_shared<DisplayBrightnessFake>();
    std::shared_ptr<AudioOutputFake> audio = std::make_shared<AudioOutputFake>();
};

} // namespace tw
