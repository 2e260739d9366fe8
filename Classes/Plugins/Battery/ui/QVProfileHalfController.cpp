/*
 * Shows one half of a profile, battery or power adapter, and writes it back on request. The field
 * selector given at construction decides which five getters updateInterface() reads and which five
 * setters addInfoToProfileObject() calls, so the two methods must stay paired field by field.
 * Sliders work in whole hundredths, and sliderPosition() and sliderValue() convert between them
 * and the profile's fractions.
 */
#include "Classes/Plugins/Battery/ui/QVProfileHalfController.h"

#include "Platform/Foundation/StringTable.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSlider>

#include <cmath>

namespace {

QSlider *newSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    return slider;
}

// Clamps to 0..1 and rounds to the nearest hundredth. Rounding matters because values are stored
// in single precision: 0.29 comes back as about 0.28999999, which times 100 would truncate to 28
// but rounds to 29.
int sliderPosition(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 100));
}

} // namespace

QVProfileHalfController::QVProfileHalfController(Fields fields, const QString &title, QWidget *parent)
    : QGroupBox(title, parent)
    , m_fields(fields)
    , m_brightness(newSlider(this))
    , m_volume(newSlider(this))
    , m_wifi(new QCheckBox(tw::localizedString(QStringLiteral("WifiState")), this))
    , m_bluetooth(new QCheckBox(tw::localizedString(QStringLiteral("BluetoothState")), this))
    , m_canChange(new QCheckBox(tw::localizedString(QStringLiteral("CanChangeWiFiBluetooth")), this))
{
    auto *form = new QFormLayout(this);
    form->addRow(tw::localizedString(QStringLiteral("Brightness")), m_brightness);
    form->addRow(tw::localizedString(QStringLiteral("Volume")), m_volume);
    form->addRow(m_canChange);
    form->addRow(m_wifi);
    form->addRow(m_bluetooth);
    connect(m_canChange, &QCheckBox::toggled, this, &QVProfileHalfController::changeCheckButtonEnableState);
    // A profile's brightness starts at its minimum: the slider cannot go dark.
    m_brightness->setMinimum(int(std::lround(QVProfileObject::kMinimumBrightness * 100)));
    // The can-change box starts unticked and has sent no toggled signal yet, so the matching
    // disabled state is set by hand.
    changeCheckButtonEnableState(false);
}

// The result is narrowed to single precision, as QVSliderCell does when it writes a parameter.
// Position 35 gives the float nearest 0.35, about 0.34999999, so don't compare the result with a
// double literal.
double QVProfileHalfController::sliderValue(const QSlider *slider)
{
    return double(float(slider->value() / 100.0));
}

void QVProfileHalfController::updateInterface(const QVProfileObject &profile)
{
    const bool battery = m_fields == Fields::Battery;
    // The slider raises a brightness below its minimum to that minimum, and a later save writes
    // the raised value.
    m_brightness->setValue(sliderPosition(battery ? profile.batteryBrightness() : profile.powerAdapterBrightness()));
    m_volume->setValue(sliderPosition(battery ? profile.batteryVolume() : profile.powerAdapterVolume()));
    m_wifi->setChecked(battery ? profile.wifiBatteryState() : profile.wifiPowerAdapterState());
    m_bluetooth->setChecked(battery ? profile.bluetoothBatteryState() : profile.bluetoothPowerAdapterState());
    const bool canChange =
        battery ? profile.canChangeWiFiBluetoothBattery() : profile.canChangeWiFiBluetoothPowerAdapter();
    m_canChange->setChecked(canChange);
    // toggled fires only when the tick changes; this call sets the enabled state also when the new
    // profile has the same tick as the last one.
    changeCheckButtonEnableState(canChange);
}

// The Wi-Fi and Bluetooth ticks are written even while their boxes are disabled, so a profile
// keeps them when changing is not allowed.
void QVProfileHalfController::addInfoToProfileObject(QVProfileObject &profile) const
{
    if (m_fields == Fields::Battery) {
        profile.setBatteryBrightness(sliderValue(m_brightness));
        profile.setBatteryVolume(sliderValue(m_volume));
        profile.setWifiBatteryState(m_wifi->isChecked());
        profile.setBluetoothBatteryState(m_bluetooth->isChecked());
        profile.setCanChangeWiFiBluetoothBattery(m_canChange->isChecked());
    } else {
        profile.setPowerAdapterBrightness(sliderValue(m_brightness));
        profile.setPowerAdapterVolume(sliderValue(m_volume));
        profile.setWifiPowerAdapterState(m_wifi->isChecked());
        profile.setBluetoothPowerAdapterState(m_bluetooth->isChecked());
        profile.setCanChangeWiFiBluetoothPowerAdapter(m_canChange->isChecked());
    }
}

void QVProfileHalfController::changeCheckButtonEnableState(bool enabled)
{
    m_wifi->setEnabled(enabled);
    m_bluetooth->setEnabled(enabled);
}
