#pragma once
// Battery optimisation; registered only on machines with a battery. Two tabs:
// "Main" (current settings, battery facts, the live charge graph) and
// "Profiles" (the profiles editor). Creates the profiles controller and the
// current-settings controller at once, so the profiles are loaded and the
// 3.0 s timer runs from the tool's creation for the life of the application
// (the Status screen asks for both without the tool's screens). The pages
// are made when the tool is first shown (or a page is asked for); the charge
// graph, with them, samples every 1.0 s from then on. The page accessors are
// null until then. Saves the profiles when the application quits
// (savePluginSettings). Main thread.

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

protected:
    void loadView() override;

private:
    QWidget *buildMainView();
    QWidget *buildProfilesView();
    void showTexts(const QVCurrentSettingsTexts &texts);

    QVAccountsProfileController *m_accounts;
    QVCurrentSettingsController *m_currentSettings;
    bool m_wifiBoxEnabled = true;
    bool m_bluetoothBoxEnabled = true;
    QTabWidget *m_tabs = nullptr;
    QVAccountsProfileView *m_profilesPage = nullptr;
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
