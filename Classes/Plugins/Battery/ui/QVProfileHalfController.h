#pragma once
// One half of the edit sheet: a brightness and a volume slider, Wi-Fi and
// Bluetooth check boxes and the check box that allows changing them, shown
// for either the battery fields or the power-adapter fields of a profile
// (the field selector). The Wi-Fi and Bluetooth boxes are enabled exactly when
// the can-change box is ticked. Nothing is written into the profile until
// addInfoToProfileObject(). Main thread.

#include "Classes/Plugins/Battery/QVProfileObject.h"

#include <QGroupBox>

class QCheckBox;
class QSlider;

class QVProfileHalfController : public QGroupBox {
    Q_OBJECT

public:
    enum class Fields { Battery, PowerAdapter };

    QVProfileHalfController(Fields fields, const QString &title, QWidget *parent = nullptr);

    Fields fields() const { return m_fields; }
    void updateInterface(const QVProfileObject &profile);
    void addInfoToProfileObject(QVProfileObject &profile) const;
    void changeCheckButtonEnableState(bool enabled);

    QSlider *brightnessSlider() const { return m_brightness; }
    QSlider *volumeSlider() const { return m_volume; }
    QCheckBox *wifiButton() const { return m_wifi; }
    QCheckBox *bluetoothButton() const { return m_bluetooth; }
    QCheckBox *changeBluetoothWifiButton() const { return m_canChange; }

    // Slider positions are hundredths.
    static double sliderValue(const QSlider *slider);

private:
    Fields m_fields;
    QSlider *m_brightness;
    QSlider *m_volume;
    QCheckBox *m_wifi;
    QCheckBox *m_bluetooth;
    QCheckBox *m_canChange;
};
