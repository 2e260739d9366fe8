#pragma once
// Keeps the loaded battery profile and the machine in step. It follows the
// editor's loaded profile, or a fresh profile made from the system when none
// is loaded (then nothing is applied). Every 3.0 s: when the power source
// changed, the profile's other half is applied (brightness, volume, Wi-Fi,
// Bluetooth, in that order); otherwise the user's own changes of Wi-Fi,
// brightness and volume are recorded into the active half (level changes
// under 0.02 are ignored by the profile). Then the window's texts are
// refreshed (interfaceUpdated) and "batteryChargeValueWasChanged" and
// "timeToEmptyBatteryStringWasChanged" are posted.
//
// When the loaded profile is unloaded ("unloadCurrentAccountProfile") the
// controller follows a fresh profile from the system and applies nothing.
// Widget-free: the tool's labels and check boxes bind to its signals.
// The timer runs from creation for the controller's life. Main thread.

#include "Classes/Plugins/Battery/QVAccountsProfileController.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

struct QVCurrentSettingsTexts {
    QString powerLabel;
    bool hasProfile = false;
    bool wifiChecked = false;
    bool bluetoothChecked = false;
    QString timeToEmpty;        // also the first row of the time-left view
    QString timeToFullCharge;
    QString timeLeftSecondRow;  // empty on battery, "Charging" otherwise
    QString batteryLevel;       // "%ld%%"
    QString batteryLevelImage;  // "%ld.png", rounded down to 5
    QString health;
};

class QVCurrentSettingsController : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 3000;

    explicit QVCurrentSettingsController(QVAccountsProfileController *profileController, QObject *parent = nullptr);
    ~QVCurrentSettingsController() override;

    QVProfileObjectPtr profileObject() const { return m_profile; }
    bool isTimerRunning() const { return m_timer.isActive(); }

    void loadCorrectSettings();
    void scan();
    void stopScan();
    void updateSliderValue();
    void changeOSXSystemSettings();
    void updateInterface();

    void wiFiChecked(bool on);
    void bluetoothChecked(bool on);
    void changeBluetoothState(bool on);

    bool isBatteryPower() const;
    quint64 batteryLevelValueForStatusScreen() const;
    // "%ld.png" with the charge rounded down to a multiple of 5.
    QString imageNameForCurrentBatteryCapacity() const;
    static QString imageNameForCapacity(quint64 percent);

    QVCurrentSettingsTexts texts() const { return m_texts; }

signals:
    void interfaceUpdated(const QVCurrentSettingsTexts &texts);
    void wifiBoxEnabledChanged(bool enabled);
    void bluetoothBoxEnabledChanged(bool enabled);

private:
    void startTimer();

    QPointer<QVAccountsProfileController> m_profileController;
    QVProfileObjectPtr m_profile;
    QTimer m_timer;
    QVCurrentSettingsTexts m_texts;
};
