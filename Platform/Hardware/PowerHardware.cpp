/*
 * Keeps one process-wide set of services behind a mutex and hands out copies of it. Empty slots
 * are filled before a copy is made, so current() returns no null service. The copies share
 * ownership, so a service obtained earlier stays alive after setCurrent() or reset() replaces it.
 */
#include "Platform/Hardware/PowerHardware.h"

#include <mutex>

namespace tw {
namespace {

std::mutex g_mutex;

// Callers hold g_mutex for as long as they use the reference.
PowerHardware &installed()
{
    static PowerHardware value;
    return value;
}

void fillDefaults(PowerHardware &hardware)
{
    if (!hardware.powerSources)
        hardware.powerSources = std::make_shared<PowerSourcesLinux>();
    if (!hardware.wifi)
        hardware.wifi = std::make_shared<WiFiPowerLinux>();
    if (!hardware.bluetooth)
        hardware.bluetooth = std::make_shared<BluetoothPowerLinux>();
    if (!hardware.displays)
        hardware.displays = std::make_shared<DisplayBrightnessLinux>();
    if (!hardware.audio)
        hardware.audio = std::make_shared<AudioOutputLinux>();
}

} // namespace

PowerHardware PowerHardware::current()
{
    std::lock_guard lock(g_mutex);
    fillDefaults(installed());
    return installed();
}

void PowerHardware::setCurrent(const PowerHardware &hardware)
{
    std::lock_guard lock(g_mutex);
    installed() = hardware;
    fillDefaults(installed());
}

void PowerHardware::reset()
{
    // Takes no lock here: setCurrent() locks g_mutex, which is not recursive.
    setCurrent(PowerHardware{});
}

FakePowerHardware::FakePowerHardware()
{
    PowerHardware::setCurrent({powerSources, wifi, bluetooth, displays, audio});
}

FakePowerHardware::~FakePowerHardware()
{
    // Goes back to the Linux services, not to the set installed before, so nested objects do not
    // restore each other.
    PowerHardware::reset();
}

} // namespace tw
