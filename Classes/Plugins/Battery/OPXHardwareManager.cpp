/*
 * Turns raw readings from the platform's power services into plain numbers, flags and localized
 * text. Radios, displays and audio go straight to the current tw::PowerHardware. Battery and
 * adapter questions pass through powerSources, which picks the source from the stored root. The
 * battery getters then pick one entry out of a freshly read map, and the text methods build on
 * those getters. Because each getter reads again, two values used together can come from different
 * moments.
 */
#include "Classes/Plugins/Battery/OPXHardwareManager.h"

#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/PowerHardware.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMaxDisplays = 16;

// A non-empty root gets a new reader on every call, so a changed folder is seen at once. The root
// affects only the battery and adapter methods, not Wi-Fi, Bluetooth, displays or audio.
std::shared_ptr<tw::PowerSources> powerSources(const QString &root)
{
    if (!root.isEmpty())
        return std::make_shared<tw::PowerSourcesLinux>(root);
    return tw::PowerHardware::current().powerSources;
}

// Fills the first two "%d" of a format with the numbers, in order.
QString formatTwoNumbers(QString format, qint64 first, qint64 second)
{
    // Each pass replaces the first "%d" still left, and digits never form a new one, so the second
    // number lands on the next placeholder. A translation must therefore keep hours before
    // minutes; with fewer placeholders, the surplus numbers are dropped.
    for (const qint64 n : {first, second}) {
        const qsizetype at = format.indexOf(QLatin1String("%d"));
        if (at < 0)
            break;
        format.replace(at, 2, QString::number(n));
    }
    return format;
}

} // namespace

OPXHardwareManager::OPXHardwareManager(QString powerSupplyRoot)
    : m_powerSupplyRoot(std::move(powerSupplyRoot))
{
}

OPXHardwareManager &OPXHardwareManager::sharedManager()
{
    // Built on first use with an empty root, so it reads the power sources of tw::PowerHardware.
    static OPXHardwareManager manager;
    return manager;
}

bool OPXHardwareManager::wifiState() const
{
    // The interface check comes first, so the power state is not asked for when there is no
    // interface.
    return isAvailableWiFi() && tw::PowerHardware::current().wifi->powerOn();
}

void OPXHardwareManager::setWifiState(bool on) const
{
    tw::PowerHardware::current().wifi->setPower(on);
}

bool OPXHardwareManager::isAvailableWiFi() const
{
    return !tw::PowerHardware::current().wifi->interfaceNames().isEmpty();
}

bool OPXHardwareManager::bluetoothState() const
{
    return tw::PowerHardware::current().bluetooth->controllerPowered();
}

void OPXHardwareManager::setBluetoothState(bool on) const
{
    tw::PowerHardware::current().bluetooth->setControllerPowered(on);
}

bool OPXHardwareManager::isAvailableBluetooth() const
{
    return !tw::PowerHardware::current().bluetooth->favoriteDevices().isEmpty();
}

void OPXHardwareManager::startBluetoothPowerNotifications() const
{
    tw::PowerHardware::current().bluetooth->startPowerNotifications();
}

// Tries the displays in list order and returns the first successful reading. Clamping keeps a real
// reading within 0 to 1, so it cannot be mistaken for the -1 that isHasBrightness tests for.
double OPXHardwareManager::brightness() const
{
    const auto displays = tw::PowerHardware::current().displays;
    QList<quint32> ids;
    if (displays->activeDisplays(kMaxDisplays, &ids) != 0)
        return -1;
    for (const quint32 id : ids) {
        if (!displays->hasCurrentMode(id))
            continue;
        float value = 0;
        if (displays->brightness(id, &value) == 0)
            return std::clamp(double(value), 0.0, 1.0);
    }
    return -1;
}

void OPXHardwareManager::setBrightness(double value) const
{
    const auto displays = tw::PowerHardware::current().displays;
    QList<quint32> ids;
    if (const int error = displays->activeDisplays(kMaxDisplays, &ids); error != 0) {
        std::printf("cannot get list of displays (error %d)\n", error);
        std::fflush(stdout);
        return;
    }
    const float level = float(std::clamp(value, 0.0, 1.0));
    for (const quint32 id : ids) {
        if (!displays->hasCurrentMode(id))
            continue;
        float current = 0;
        // The value read is not used; the read serves as a probe, and a display that fails it is
        // left alone while the loop goes on to the next.
        if (const int error = displays->brightness(id, &current); error != 0) {
            std::fprintf(stderr, "failed to get brightness of display 0x%x (error %d)", id, error);
            continue;
        }
        if (const int error = displays->setBrightness(id, level); error != 0)
            std::fprintf(stderr, "Failed to set brightness of display 0x%x (error %d)", id, error);
    }
}

bool OPXHardwareManager::isHasBrightness() const
{
    return brightness() != -1;
}

double OPXHardwareManager::volume() const
{
    const auto audio = tw::PowerHardware::current().audio;
    const quint32 device = audio->defaultOutputDevice();
    if (device == 0)
        return -1;
    const std::optional<float> value = audio->virtualMasterVolume(device);
    if (!value)
        return -1;
    // An out-of-range reading becomes 0 rather than -1, so the device still counts as having a
    // volume in isHasVolume.
    return *value < 0 || *value > 1 ? 0.0 : double(*value);
}

void OPXHardwareManager::setVolume(double value) const
{
    if (value < 0 || value > 1)
        return;
    using tw::AudioProperty;
    const auto audio = tw::PowerHardware::current().audio;
    const bool muting = value < 0.001;
    // The property checked depends on the value: 0.0005 requires a settable mute, 0.5 a settable
    // master volume. If the check fails, nothing is changed.
    const AudioProperty property = muting ? AudioProperty::Mute : AudioProperty::VirtualMasterVolume;
    const quint32 device = audio->defaultOutputDevice();
    if (device == 0 || !audio->hasProperty(device, property) || !audio->isPropertySettable(device, property))
        return;
    if (muting) {
        audio->setMute(device, true);
        audio->setVirtualMasterVolume(device, float(value));
        return;
    }
    audio->setVirtualMasterVolume(device, float(value));
    // Un-muting is optional: a device without a settable mute still gets its new volume. Doing it
    // last means sound returns at the new level, not the old one.
    if (audio->hasProperty(device, AudioProperty::Mute) && audio->isPropertySettable(device, AudioProperty::Mute))
        audio->setMute(device, false);
}

bool OPXHardwareManager::isHasVolume() const
{
    return volume() != -1;
}

quint32 OPXHardwareManager::defaultOutputDeviceID() const
{
    return tw::PowerHardware::current().audio->defaultOutputDevice();
}

std::optional<QVariantMap> OPXHardwareManager::powerDescription() const
{
    return powerSources(m_powerSupplyRoot)->powerSourceDescription();
}

bool OPXHardwareManager::deviceHasBattery() const
{
    return powerDescription().has_value();
}

// A missing description or entry reads as 0. Negative values are also cut to 0, since converting
// -1 to unsigned would give a huge number.
quint64 OPXHardwareManager::currentBatteryCapacity() const
{
    const qint64 capacity = powerDescription().value_or(QVariantMap{}).value(QStringLiteral("Current Capacity")).toLongLong();
    return capacity < 0 ? 0 : quint64(capacity);
}

bool OPXHardwareManager::isBatteryPower() const
{
    return powerDescription().value_or(QVariantMap{}).value(QStringLiteral("Power Source State")).toString()
           == QLatin1String("Battery Power");
}

qint64 OPXHardwareManager::timeToEmptyBatteryIntegerValue() const
{
    return powerDescription().value_or(QVariantMap{}).value(QStringLiteral("Time to Empty")).toLongLong();
}

qint64 OPXHardwareManager::timeToFullChargeIntegerValue() const
{
    return powerDescription().value_or(QVariantMap{}).value(QStringLiteral("Time to Full Charge")).toLongLong();
}

// A missing description and a missing or empty health entry both give the fallback text.
QString OPXHardwareManager::batteryHealthStringValue() const
{
    const QString health = powerDescription().value_or(QVariantMap{}).value(QStringLiteral("BatteryHealth")).toString();
    return health.isEmpty() ? tw::localizedString(QStringLiteral("There is no battery")) : health;
}

std::optional<QVariantMap> OPXHardwareManager::batteryDescription() const
{
    return powerSources(m_powerSupplyRoot)->batteryInfo();
}

double OPXHardwareManager::currentBatteryMiliVoltage() const
{
    return batteryDescription().value_or(QVariantMap{}).value(QStringLiteral("Voltage")).toDouble();
}

double OPXHardwareManager::currentBatteryMiliAmperage() const
{
    return batteryDescription().value_or(QVariantMap{}).value(QStringLiteral("Amperage")).toDouble();
}

// Millivolts times milliamperes gives microwatts: 12000 mV at 1500 mA is 18000000, or 18 W. The
// result carries the sign of the amperage and is 0 if either entry is missing.
double OPXHardwareManager::batteryPowerConsumptionInMicroWatt() const
{
    return currentBatteryMiliVoltage() * currentBatteryMiliAmperage();
}

std::optional<QVariantMap> OPXHardwareManager::externalPowerAdapterDetails() const
{
    return powerSources(m_powerSupplyRoot)->externalPowerAdapterDetails();
}

// 0 and -1 are special values and must be caught before formatting. A missing entry also reads as
// 0, so it takes the first branch.
QString OPXHardwareManager::timeToEmptyBatteryString() const
{
    const qint64 minutes = timeToEmptyBatteryIntegerValue();
    if (minutes == 0)
        return tw::localizedString(QStringLiteral("Plugged in"));
    if (minutes == -1)
        return tw::localizedString(QStringLiteral("Analyzing"));
    return batteryTimeRemainingForMinutes(minutes);
}

QString OPXHardwareManager::timeToFullChargeString() const
{
    const qint64 minutes = timeToFullChargeIntegerValue();
    // No time to a full charge: full, or not charging at all.
    if (minutes == 0) {
        // Battery power is tested before capacity, so a full battery running unplugged is reported
        // as on battery, not as charged.
        if (isBatteryPower())
            return tw::localizedString(QStringLiteral("Not charging: on battery"));
        return currentBatteryCapacity() >= 100 ? QStringLiteral("Charged")
                                               : tw::localizedString(QStringLiteral("Not charging"));
    }
    if (minutes == -1)
        return QStringLiteral("Calculating...");
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60);
}

// Picks one of four whole sentences, so that each can be translated with its own singular and
// plural forms. 61 minutes gives 1 and 1, 121 gives 2 and 1, 90 gives 1 and 30. Zero takes the
// plural, so 60 uses "%d hour %d minutes left".
QString OPXHardwareManager::batteryTimeRemainingForMinutes(qint64 minutes)
{
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    QString key;
    if (hours == 1 && rest == 1)
        key = QStringLiteral("%d hour %d minute left");
    else if (rest == 1)
        key = QStringLiteral("%d hours %d minute left");
    else if (hours == 1)
        key = QStringLiteral("%d hour %d minutes left");
    else
        key = QStringLiteral("%d hours %d minutes left");
    // The lookup uses the key with its placeholders intact; numbers go in only after translation.
    return formatTwoNumbers(tw::localizedString(key), hours, rest);
}
