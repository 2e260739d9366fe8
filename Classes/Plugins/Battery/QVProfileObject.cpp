/*
 * Holds each setting twice, once per power source, and lets m_isBatteryWorking choose which copy
 * the "correct" accessors read and write. The plain fields are the source of the values; the
 * parameter objects in the halves are a copy for display, refreshed only by the fill method.
 * Creating, decoding and copying a profile therefore all end with a fill, after the halves exist.
 * A level change that is large enough is stored first and then announced by a notification, which
 * the settings controller answers by following a new profile.
 */
#include "Classes/Plugins/Battery/QVProfileObject.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXApplicationNotifications.h"

#include <algorithm>
#include <cmath>

namespace {

// Smaller differences between the stored level and the system's are not taken as a change by the
// user.
constexpr double kManualChangeThreshold = 0.02;

double singlePrecision(double value)
{
    return double(float(value));
}

} // namespace

double QVProfileObject::clampedBrightness(double value)
{
    // Negative means unreadable and must pass through, or -1 would turn into a real level of 0.1.
    // Otherwise 0.05 gives 0.1, 0.5 stays and 1.3 gives 1.0.
    if (value < 0)
        return value;
    return std::clamp(value, kMinimumBrightness, 1.0);
}

QVProfileObject::QVProfileObject(Passkey, bool fromSystem)
{
    // The halves have to exist before the system is read, because feelSettingsFromOsX() ends by
    // filling their parameters.
    createEnergySourceProfileTypesArrayWithEmptyProfileParametersValues();
    if (fromSystem)
        feelSettingsFromOsX();
}

QVProfileObject::~QVProfileObject() = default;

std::shared_ptr<QVProfileObject> QVProfileObject::profileObject()
{
    // make_shared needs a public constructor, which is why it takes the private Passkey type.
    // Profiles must be held by a shared_ptr for shared_from_this() in retainedParameter() to work.
    return std::make_shared<QVProfileObject>(Passkey{}, true);
}

std::shared_ptr<QVProfileObject> QVProfileObject::decode(tw::KeyedUnarchiver &coder)
{
    // Not filled from the system. The active half and the can-change switches are not in the
    // archive, so they keep their default of false until someone sets them.
    auto profile = std::make_shared<QVProfileObject>(Passkey{}, false);
    const QVariant name = coder.decodeObjectForKey(QStringLiteral("profileName"));
    // An invalid value means a profile without a name and is accepted. A value of another type
    // fails the whole decode, and the caller gets null.
    if (name.isValid() && name.metaType().id() != QMetaType::QString) {
        coder.failWithError(QStringLiteral("A profile's name is not a string."));
        return nullptr;
    }
    profile->m_profileName = name.toString();
    // Clamped after the rounding, so the level kept is within range whatever the archive holds.
    profile->m_batteryBrightness =
        clampedBrightness(singlePrecision(coder.decodeDoubleForKey(QStringLiteral("batteryBrightness"))));
    profile->m_batteryVolume = singlePrecision(coder.decodeDoubleForKey(QStringLiteral("batteryVolume")));
    profile->m_bluetoothBatteryState = coder.decodeBoolForKey(QStringLiteral("bluetoothBatteryState"));
    profile->m_wifiBatteryState = coder.decodeBoolForKey(QStringLiteral("wifiBatteryState"));
    profile->m_powerAdapterBrightness =
        clampedBrightness(singlePrecision(coder.decodeDoubleForKey(QStringLiteral("powerAdapterBrightness"))));
    profile->m_powerAdapterVolume = singlePrecision(coder.decodeDoubleForKey(QStringLiteral("powerAdapterVolume")));
    profile->m_bluetoothPowerAdapterState = coder.decodeBoolForKey(QStringLiteral("bluetoothPowerAdapterState"));
    profile->m_wifiPowerAdapterState = coder.decodeBoolForKey(QStringLiteral("wifiPowerAdapterState"));
    // The check mark is archived under "isSelected"; encode() and decode() must use the same key.
    profile->m_isChecked = coder.decodeBoolForKey(QStringLiteral("isSelected"));
    profile->m_isLoaded = coder.decodeBoolForKey(QStringLiteral("isLoaded"));
    profile->createEnergySourceProfileTypesArrayWithEmptyProfileParametersValues();
    // The fields were written directly, so the new halves know nothing of them until this call.
    profile->fillAllParameterValuesInEnergySourceProfileTypesArray();
    return profile;
}

void QVProfileObject::encode(tw::KeyedArchiver &archiver) const
{
    // A null name is written as an invalid value, which decode() reads back as no name.
    archiver.encodeObject(m_profileName.isNull() ? QVariant() : QVariant(m_profileName), QStringLiteral("profileName"));
    archiver.encodeDouble(singlePrecision(m_batteryBrightness), QStringLiteral("batteryBrightness"));
    archiver.encodeDouble(singlePrecision(m_batteryVolume), QStringLiteral("batteryVolume"));
    archiver.encodeBool(m_bluetoothBatteryState, QStringLiteral("bluetoothBatteryState"));
    archiver.encodeBool(m_wifiBatteryState, QStringLiteral("wifiBatteryState"));
    archiver.encodeDouble(singlePrecision(m_powerAdapterBrightness), QStringLiteral("powerAdapterBrightness"));
    archiver.encodeDouble(singlePrecision(m_powerAdapterVolume), QStringLiteral("powerAdapterVolume"));
    archiver.encodeBool(m_bluetoothPowerAdapterState, QStringLiteral("bluetoothPowerAdapterState"));
    archiver.encodeBool(m_wifiPowerAdapterState, QStringLiteral("wifiPowerAdapterState"));
    archiver.encodeBool(m_isChecked, QStringLiteral("isSelected"));
    archiver.encodeBool(m_isLoaded, QStringLiteral("isLoaded"));
}

std::shared_ptr<QVProfileObject> QVProfileObject::copy() const
{
    // Starts from the system, so the active half is that of the machine now and not that of this
    // profile. The can-change switches are not copied and stay off.
    auto other = profileObject();
    other->m_profileName = m_profileName;
    other->m_batteryBrightness = m_batteryBrightness;
    other->m_batteryVolume = m_batteryVolume;
    other->m_wifiBatteryState = m_wifiBatteryState;
    other->m_bluetoothBatteryState = m_bluetoothBatteryState;
    other->m_powerAdapterBrightness = m_powerAdapterBrightness;
    other->m_powerAdapterVolume = m_powerAdapterVolume;
    other->m_wifiPowerAdapterState = m_wifiPowerAdapterState;
    other->m_bluetoothPowerAdapterState = m_bluetoothPowerAdapterState;
    other->m_isChecked = m_isChecked;
    other->m_isLoaded = m_isLoaded;
    // Replaces the system's values, which the parameters still hold from profileObject().
    other->fillAllParameterValuesInEnergySourceProfileTypesArray();
    return other;
}

// Unlike copy(), leaves out the name, the check mark and the loaded flag, so the result starts as
// a separate profile that is not in use.
std::shared_ptr<QVProfileObject> QVProfileObject::createNewProfileObjectWithTheSameParameterValues() const
{
    auto other = profileObject();
    other->m_isBatteryWorking = OPXHardwareManager::sharedManager().isBatteryPower();
    other->m_batteryBrightness = m_batteryBrightness;
    other->m_batteryVolume = m_batteryVolume;
    other->m_bluetoothBatteryState = m_bluetoothBatteryState;
    other->m_wifiBatteryState = m_wifiBatteryState;
    other->m_powerAdapterBrightness = m_powerAdapterBrightness;
    other->m_powerAdapterVolume = m_powerAdapterVolume;
    other->m_bluetoothPowerAdapterState = m_bluetoothPowerAdapterState;
    other->m_wifiPowerAdapterState = m_wifiPowerAdapterState;
    other->fillAllParameterValuesInEnergySourceProfileTypesArray();
    return other;
}

QString QVProfileObject::currentPowerName() const
{
    return tw::localizedString(m_isBatteryWorking ? QStringLiteral("isBatteryWorking")
                                                  : QStringLiteral("isPowerAdapterWorking"));
}

// This and the three getters below follow m_isBatteryWorking, so changing that flag switches all
// four values at once.
double QVProfileObject::correctBrightness() const
{
    return m_isBatteryWorking ? m_batteryBrightness : m_powerAdapterBrightness;
}

double QVProfileObject::correctVolume() const
{
    return m_isBatteryWorking ? m_batteryVolume : m_powerAdapterVolume;
}

bool QVProfileObject::correctWifiState() const
{
    return m_isBatteryWorking ? m_wifiBatteryState : m_wifiPowerAdapterState;
}

bool QVProfileObject::correctBluetoothState() const
{
    return m_isBatteryWorking ? m_bluetoothBatteryState : m_bluetoothPowerAdapterState;
}

void QVProfileObject::setCorrectBrightness(double value)
{
    // Compared as it would be kept, so a screen dimmed below the minimum
    // does not count as a new change at every look.
    value = clampedBrightness(value);
    // Compared with the stored level and not with the last reading, so slow changes add up: from
    // 0.50, a reading of 0.51 is ignored, but a later 0.53 is stored.
    if (std::fabs(correctBrightness() - value) < kManualChangeThreshold)
        return;
    if (m_isBatteryWorking)
        setBatteryBrightness(value);
    else
        setPowerAdapterBrightness(value);
    // Posted after the value is stored, so an observer that reads this profile sees the new level.
    // One call posts at most once.
    postUnloadCurrentAccountProfile();
}

void QVProfileObject::setCorrectVolume(double value)
{
    // Volume has no minimum, so it is compared and stored as given.
    if (std::fabs(correctVolume() - value) < kManualChangeThreshold)
        return;
    if (m_isBatteryWorking)
        setBatteryVolume(value);
    else
        setPowerAdapterVolume(value);
    postUnloadCurrentAccountProfile();
}

// Neither this nor the Bluetooth setter posts the unload notification, so switching a radio does
// not detach the loaded profile as a level change does.
void QVProfileObject::setCorrectWifiState(bool on)
{
    if (m_isBatteryWorking)
        m_wifiBatteryState = on;
    else
        m_wifiPowerAdapterState = on;
}

void QVProfileObject::setCorrectBluetoothState(bool on)
{
    if (m_isBatteryWorking)
        m_bluetoothBatteryState = on;
    else
        m_bluetoothPowerAdapterState = on;
}

void QVProfileObject::feelSettingsFromOsX()
{
    const OPXHardwareManager &hardware = OPXHardwareManager::sharedManager();
    const double brightness = hardware.brightness();
    const double volume = hardware.volume();
    const bool wifi = hardware.wifiState();
    const bool bluetooth = hardware.bluetoothState();
    m_isBatteryWorking = hardware.isBatteryPower();
    // Both halves get the same values, so a new profile does not differ between battery and
    // adapter until one half is changed. The name, check mark and loaded flag are left alone.
    m_batteryBrightness = m_powerAdapterBrightness = clampedBrightness(brightness);
    m_batteryVolume = m_powerAdapterVolume = volume;
    m_wifiBatteryState = m_wifiPowerAdapterState = wifi;
    m_bluetoothBatteryState = m_bluetoothPowerAdapterState = bluetooth;
    fillAllParameterValuesInEnergySourceProfileTypesArray();
}

// The pointers stay valid until the halves are created again or the profile is destroyed.
QList<QVEnergySourceTypeOfProfileObject *> QVProfileObject::energySourceProfileTypesArray() const
{
    QList<QVEnergySourceTypeOfProfileObject *> halves;
    for (const auto &half : m_halves)
        halves.append(half.get());
    return halves;
}

void QVProfileObject::createEnergySourceProfileTypesArrayWithEmptyProfileParametersValues()
{
    std::vector<std::unique_ptr<QVEnergySourceTypeOfProfileObject>> halves;
    auto battery = std::make_unique<QVEnergySourceTypeOfProfileObject>(this);
    battery->setTypeOfEnergySource(QVEnergySourceBattery);
    auto adapter = std::make_unique<QVEnergySourceTypeOfProfileObject>(this);
    adapter->setTypeOfEnergySource(QVEnergySourcePowerAdapter);
    halves.push_back(std::move(battery));
    halves.push_back(std::move(adapter));
    // Destroys any earlier halves with their parameters, so pointers taken from them before this
    // call must not be used. The new parameters hold no settings until the fill method runs.
    m_halves = std::move(halves);
}

std::optional<QList<QVProfileParameter *>> QVProfileObject::profileParametersArrayForEnergySourceType(qint32 type) const
{
    for (const auto &half : m_halves) {
        if (half->typeOfEnergySource() == type)
            return half->profileParametersArray();
    }
    // Lets a caller tell a missing half from a half with an empty list.
    return std::nullopt;
}

// Copies one way, from the fields to the parameters. The setters do not call it, so after using
// them the parameters show the old values until it is run again.
void QVProfileObject::fillAllParameterValuesInEnergySourceProfileTypesArray()
{
    for (const auto &half : m_halves) {
        const qint32 type = half->typeOfEnergySource();
        // setTypeOfEnergySource() takes any number; a half with an unknown type is skipped rather
        // than filled with the adapter's values.
        if (type != QVEnergySourceBattery && type != QVEnergySourcePowerAdapter)
            continue;
        const bool battery = type == QVEnergySourceBattery;
        for (QVProfileParameter *parameter : half->profileParametersArray()) {
            switch (parameter->profileParameterEnumName()) {
            case QVProfileParameterBrightness:
                // Levels are narrowed to float here, while the fields keep double precision.
                parameter->setValue(float(battery ? m_batteryBrightness : m_powerAdapterBrightness));
                break;
            case QVProfileParameterVolume:
                parameter->setValue(float(battery ? m_batteryVolume : m_powerAdapterVolume));
                break;
            case QVProfileParameterWifiState:
                parameter->setIsChecked(battery ? m_wifiBatteryState : m_wifiPowerAdapterState);
                break;
            case QVProfileParameterBluetoothState:
                parameter->setIsChecked(battery ? m_bluetoothBatteryState : m_bluetoothPowerAdapterState);
                break;
            case QVProfileParameterCanChangeWiFiBluetooth:
                parameter->setIsChecked(battery ? m_canChangeBattery : m_canChangePowerAdapter);
                break;
            default:
                break;
            }
        }
    }
}

std::shared_ptr<QVProfileParameter> QVProfileObject::retainedParameter(QVProfileParameter *parameter)
{
    // A parameter of another profile is refused, since the result would keep this profile alive
    // and not the one that owns the parameter.
    if (!parameter || parameter->profileOwner() != this)
        return nullptr;
    // The aliasing constructor shares the profile's reference count but points to the parameter,
    // so the parameter is never deleted on its own. It does not protect against the halves being
    // created again, which destroys the parameter.
    return std::shared_ptr<QVProfileParameter>(shared_from_this(), parameter);
}
