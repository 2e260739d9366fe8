#pragma once
// The Status screen's battery box: the charge as a coloured percentage with
// the charge (or charging) image, the time left on battery and the loaded
// profile's name, a "Manage" button that opens the Battery tool and a profile
// link that opens its Profiles tab. Refreshes on "batteryChargeValueWasChanged",
// "timeToEmptyBatteryStringWasChanged" and "currentBatteryProfileNameWasChanged";
// does nothing while the Battery tool is not registered (batteryTool() none).
// Layout rules are pure functions. Main thread.

#include "core/ui/Boxed/OPXBaseSummaryViewController.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBatteryOptimizationController;

class OPXBatteryStatusViewController : public OPXBaseSummaryViewController {
    Q_OBJECT

public:
    // How the box finds the Battery tool and selects a tool; by default
    // through the main window's registry.
    using ToolLookup = std::function<QVBatteryOptimizationController *()>;
    using ToolSelector = std::function<void(const QString &identifier)>;

    explicit OPXBatteryStatusViewController(QWidget *parent = nullptr);
    ~OPXBatteryStatusViewController() override;

    void setToolLookup(ToolLookup lookup) { m_lookup = std::move(lookup); }
    void setToolSelector(ToolSelector selector) { m_select = std::move(selector); }
    QVBatteryOptimizationController *batteryOptimizationPluginViewController() const;

    void updateInterfaceBatteryStatusChargeValue();
    void manageBattery();
    void changeProfile();

    void layout() override;
    double maxWidth() const override;

    // Pure rules.
    static bool isChargeGreen(quint64 percent) { return percent > 34; }
    static double iconX(quint64 indexPosition) { return indexPosition == 0 ? 30 : 8; }
    static double maxWidthFor(double levelTitleWidth, double levelValueWidth, double iconWidth, quint64 indexPosition);
    // The remaining-time text for t minutes; none leaves the field as it is.
    static std::optional<QString> remainingText(qint64 minutes);
    // Minutes as text ("1 hour 5 minutes"), first letter upper case.
    static QString formatMinutes(qint64 minutes);

    QLabel *batteryLevelValue() const { return m_levelValue; }
    QLabel *batteryRemainingValue() const { return m_remaining; }
    QLabel *chooseProfile() const { return m_profile; }
    QString profileText() const { return m_profileText; }
    QPushButton *manageButton() const { return m_manage; }

private:
    void setProfileText(const QString &text);
    void layoutBatteryLevel();
    void layoutCurrentProfile();
    double maxWidthForTheContainer() const;

    ToolLookup m_lookup;
    ToolSelector m_select;
    QLabel *m_title;
    QLabel *m_levelTitle;
    QLabel *m_levelValue;
    QLabel *m_remaining;
    QLabel *m_profile;
    QPushButton *m_manage;
    QLabel *m_iconView;
    QString m_profileText;
};
