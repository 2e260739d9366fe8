#pragma once
// Battery optimisation; registered only on machines with a battery. Two tabs:
// "Main" (current settings, battery facts, the live charge graph) and
// "Profiles" (the profiles editor). Creates the current-settings controller
// and the charge graph at once, so their 3.0 s and 1.0 s timers run from the
// tool's creation for the life of the application. Saves the profiles when
// the application quits (savePluginSettings). Main thread.

#include "Classes/Plugins/Battery/QVCurrentSettingsController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QPixmap>

class OPXColoredButton;
class OPXPluginHeaderView;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVAccountsProfileController;
class QVAccountsProfileView;
class QVBatteryChargeController;

class QVBatteryOptimizationController : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVBatteryOptimizationController(QWidget *parent = nullptr);
    ~QVBatteryOptimizationController() override;

    static int domain() { return 3; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    // "BatteryOptimizationMain" or "BatteryOptimizationProfiles" by tab.
    QString screenName() const override;

    void scan() override;
    void stopScan() override;
    void savePluginSettings() override;

    // The profile button and the Status box: opens the Profiles tab.
    void editAndActivateCurrentProfile();
    void activateProfile();
    void goBack();

    // For the Status box.
    bool isBatteryPower() const;
    QPixmap batteryChargeImage() const;
    QVAccountsProfileController *accountsProfileController() const;

    QTabWidget *tabView() const { return m_tabs; }
    QVCurrentSettingsController *currentSettingsController() const { return m_currentSettings; }
    QVBatteryChargeController *batteryChargeController() const { return m_chargeController; }
    QCheckBox *wifiCheckButton() const { return m_wifiCheck; }
    QCheckBox *bluetoothCheckButton() const { return m_bluetoothCheck; }
    QLabel *batteryLevelTextLabel() const { return m_levelText; }

private:
    QWidget *buildMainView();
    QWidget *buildProfilesView();
    void showTexts(const QVCurrentSettingsTexts &texts);

    QTabWidget *m_tabs;
    QVAccountsProfileView *m_profilesPage = nullptr;
    QVCurrentSettingsController *m_currentSettings = nullptr;
    QVBatteryChargeController *m_chargeController = nullptr;
    QCheckBox *m_wifiCheck = nullptr;
    QCheckBox *m_bluetoothCheck = nullptr;
    QLabel *m_powerLabel = nullptr;
    QLabel *m_timeToEmpty = nullptr;
    QLabel *m_timeToFull = nullptr;
    QLabel *m_timeLeftFirst = nullptr;
    QLabel *m_timeLeftSecond = nullptr;
    QLabel *m_health = nullptr;
    QLabel *m_levelText = nullptr;
    QLabel *m_levelImage = nullptr;
    QString m_levelImageName;
};
