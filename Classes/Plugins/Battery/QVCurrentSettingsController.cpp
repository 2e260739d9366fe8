/*
 * Polls the hardware on a timer and moves settings between it and a profile, in a direction chosen
 * by one test: whether the power source differs from the one the profile has marked active. If it
 * differs, the profile's values go out to the system; if not, the system's levels are recorded in
 * the profile. Notifications supply what the timer does not look at: profile loads and unloads,
 * and Bluetooth being switched on or off. All paths share m_profile, which is assigned only from a
 * new or a non-null loaded profile, so the code uses it without a check.
 */
#include "Classes/Plugins/Battery/QVCurrentSettingsController.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/BluetoothPower.h"
#include "core/Analytics/OPXApplicationNotifications.h"

QVCurrentSettingsController::QVCurrentSettingsController(QVAccountsProfileController *profileController,
                                                         QObject *parent)
    : QObject(parent)
    , m_profileController(profileController)
    , m_profile(QVProfileObject::profileObject())
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &QVCurrentSettingsController::updateSliderValue);
    auto &center = tw::NotificationCenter::defaultCenter();
    // Queued, so the load runs from the event loop once the poster has returned, and
    // currentProfileObject() is read only then.
    center.addObserver(this, kOPXLoadCurrentAccountProfileNotification, nullptr, [this](const tw::Notification &) {
        QMetaObject::invokeMethod(this, &QVCurrentSettingsController::loadCorrectSettings, Qt::QueuedConnection);
    });
    center.addObserver(this, kOPXUnloadCurrentAccountProfileNotification, nullptr, [this](const tw::Notification &) {
        // The unloaded profile is no longer applied: follow the system as it is.
        m_profile = QVProfileObject::profileObject();
    });
    // updateSliderValue() does not poll Bluetooth, so these two observers are how a switch made
    // outside this class reaches the profile.
    center.addObserver(this, tw::kBluetoothControllerPoweredOnNotification, nullptr,
                       [this](const tw::Notification &) { changeBluetoothState(true); });
    center.addObserver(this, tw::kBluetoothControllerPoweredOffNotification, nullptr,
                       [this](const tw::Notification &) { changeBluetoothState(false); });
    OPXHardwareManager::sharedManager().startBluetoothPowerNotifications();
    m_timer.start();
}

QVCurrentSettingsController::~QVCurrentSettingsController()
{
    // The observer lambdas capture this, so they must be gone before the object is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVCurrentSettingsController::startTimer()
{
    m_timer.stop();
    m_timer.start();
}

void QVCurrentSettingsController::scan()
{
    startTimer();
}

void QVCurrentSettingsController::stopScan()
{
    m_timer.stop();
}

// Restarting the timer at the end leaves a full interval between applying a profile and the next
// comparison. The half applied is the one the profile has marked active; if the machine runs on
// the other source, the next tick sees the difference and applies the other half.
void QVCurrentSettingsController::loadCorrectSettings()
{
    m_timer.stop();
    // The QPointer turns null when the editor's controller is destroyed, and that case is handled
    // like having no profile loaded.
    const QVProfileObjectPtr loaded = m_profileController ? m_profileController->currentProfileObject() : nullptr;
    if (loaded) {
        m_profile = loaded;
        changeOSXSystemSettings();
    } else {
        m_profile = QVProfileObject::profileObject();
    }
    startTimer();
}

void QVCurrentSettingsController::updateSliderValue()
{
    const OPXHardwareManager &hardware = OPXHardwareManager::sharedManager();
    const QVProfileObjectPtr profile = m_profile; // an unload may replace m_profile meanwhile
    const bool battery = hardware.isBatteryPower();
    // Nothing is recorded on the tick that sees a new source, because the levels in force still
    // belong to the old half. With 0.8 on the adapter and 0.4 kept for battery, recording first
    // would overwrite the 0.4 with 0.8.
    if (battery != profile->isBatteryWorking()) {
        profile->setIsBatteryWorking(battery);
        changeOSXSystemSettings();
    } else {
        if (hardware.isAvailableWiFi() && hardware.wifiState() != profile->correctWifiState())
            profile->setCorrectWifiState(hardware.wifiState());
        // Storing a level may post the unload notification from inside the profile's own method.
        // The local pointer keeps that object alive until the method returns, even when m_profile
        // has been replaced.
        if (hardware.isHasBrightness())
            profile->setCorrectBrightness(hardware.brightness());
        if (hardware.isHasVolume())
            profile->setCorrectVolume(hardware.volume());
    }
    // Reads m_profile again rather than the local pointer, so after an unload the texts describe
    // the replacement.
    updateInterface();
}

void QVCurrentSettingsController::changeOSXSystemSettings()
{
    const OPXHardwareManager &hardware = OPXHardwareManager::sharedManager();
    const QVProfileObjectPtr profile = m_profile;
    // A level the profile never had (-1: the system had none when it was made) is not applied.
    if (hardware.isHasBrightness() && profile->correctBrightness() >= 0)
        hardware.setBrightness(profile->correctBrightness());
    if (hardware.isHasVolume() && profile->correctVolume() >= 0)
        hardware.setVolume(profile->correctVolume());
    const bool wifi = hardware.isAvailableWiFi();
    if (wifi)
        hardware.setWifiState(profile->correctWifiState());
    // Emitted whether or not the device is there, so that a box is also disabled when its hardware
    // is missing.
    emit wifiBoxEnabledChanged(wifi);
    const bool bluetooth = hardware.isAvailableBluetooth();
    if (bluetooth)
        hardware.setBluetoothState(profile->correctBluetoothState());
    emit bluetoothBoxEnabledChanged(bluetooth);
}

void QVCurrentSettingsController::updateInterface()
{
    const OPXHardwareManager &hardware = OPXHardwareManager::sharedManager();
    QVCurrentSettingsTexts texts;
    texts.hasProfile = m_profile != nullptr;
    if (m_profile) {
        texts.powerLabel = m_profile->currentPowerName();
        texts.wifiChecked = m_profile->correctWifiState();
        texts.bluetoothChecked = m_profile->correctBluetoothState();
    }
    texts.timeToEmpty = hardware.timeToEmptyBatteryString();
    texts.timeToFullCharge = hardware.timeToFullChargeString();
    texts.timeLeftSecondRow = hardware.isBatteryPower() ? QString() : tw::localizedString(QStringLiteral("Charging"));
    const quint64 charge = hardware.currentBatteryCapacity();
    // Only %1 is a place marker and the last percent sign is kept, so a charge of 57 gives "57%",
    // with "55.png" as its image.
    texts.batteryLevel = QStringLiteral("%1%").arg(charge);
    texts.batteryLevelImage = imageNameForCapacity(charge);
    texts.health = tw::localizedString(hardware.batteryHealthStringValue());
    // Stored before the signal, so a slot that calls texts() gets the same values as the signal's
    // argument.
    m_texts = texts;
    emit interfaceUpdated(texts);
    postBatteryChargeValueChanged();
    postTimeToEmptyBatteryStringChanged();
}

void QVCurrentSettingsController::wiFiChecked(bool on)
{
    // The restart below gives the hardware a whole interval to report the new state. A tick just
    // after the click could read the old state and write it back into the profile.
    m_timer.stop();
    OPXHardwareManager::sharedManager().setWifiState(on);
    m_profile->setCorrectWifiState(on);
    startTimer();
}

void QVCurrentSettingsController::bluetoothChecked(bool on)
{
    changeBluetoothState(on);
}

// Serves both the check box and the power notifications. The profile is updated in either case,
// since no later tick would pick the state up.
void QVCurrentSettingsController::changeBluetoothState(bool on)
{
    OPXHardwareManager::sharedManager().setBluetoothState(on);
    m_profile->setCorrectBluetoothState(on);
}

bool QVCurrentSettingsController::isBatteryPower() const
{
    return OPXHardwareManager::sharedManager().isBatteryPower();
}

quint64 QVCurrentSettingsController::batteryLevelValueForStatusScreen() const
{
    return OPXHardwareManager::sharedManager().currentBatteryCapacity();
}

QString QVCurrentSettingsController::imageNameForCapacity(quint64 percent)
{
    // Integer division drops the remainder: 57 / 5 is 11, giving 55, and 4 gives 0. The cap keeps
    // a reading over 100 at "100.png".
    return QStringLiteral("%1.png").arg(std::min<quint64>(percent, 100) / 5 * 5);
}

QString QVCurrentSettingsController::imageNameForCurrentBatteryCapacity() const
{
    return imageNameForCapacity(batteryLevelValueForStatusScreen());
}
