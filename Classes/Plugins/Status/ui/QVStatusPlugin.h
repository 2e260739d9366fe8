#pragma once
// The Status dashboard, the first screen of the sidebar: the computer's name
// with a welcome line, a top bar of machine facts (processor, memory, OS),
// the Quick Cleanup box in the upper area and a bottom row of summary boxes
// (the battery box on a machine with a battery, then the applications
// summary; the anti-theft box has a slot there but is never shown).
//
// The screen and its boxes are made when the tool is first shown (loadView),
// when the registry has every tool the boxes look up. Placing follows the
// pure rules of QVStatusFacts.
// Main thread only; the registry owns the tool.

#include "core/ui/Plugins/OPXPluginViewController.h"

#include <functional>

class OPXBaseSummaryViewController;
class OPXBatteryStatusViewController;
class OPXQuickCleanupStatusViewController;
class OPXSummaryInfoViewStatusController;
class OPXView;
class QLabel;

class QVStatusPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVStatusPlugin(QWidget *parent = nullptr);

    static int domain() { return 0; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
    void scan() override {}

    // Refreshes the Quick Cleanup box, reads the disk figures and the junk
    // found again, then counts the applications anew at normal priority. A
    // mount made or undone while the screen shows (any file system) does the
    // same.
    void pluginsViewDidAppear() override;
    // A count still running goes on at low priority.
    void pluginsViewDidDisappear() override;

    static bool canShowAntiTheft() { return false; }
    bool canShowBattery() const;
    // Whether the machine has a battery; the hardware manager's answer by
    // default. Set before the screens are made.
    void setBatteryCheck(std::function<bool()> check) { m_batteryCheck = std::move(check); }

    void layout();

    OPXQuickCleanupStatusViewController *quickCleanupStatus() const { return m_quickCleanupStatus; }
    OPXBatteryStatusViewController *batteryStatusViewController() const { return m_batteryStatus; }
    OPXSummaryInfoViewStatusController *summaryViewStatusViewController() const { return m_summaryStatus; }
    OPXView *bottomContainer() const { return m_bottomContainer; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QLabel *cpuType() const { return m_cpuType; }
    QLabel *ramSize() const { return m_ramSize; }
    QLabel *operationSystem() const { return m_operationSystem; }
    QLabel *operationSystemImage() const { return m_operationSystemImage; }
    QLabel *ramImage() const { return m_ramImage; }
    QLabel *cpuImage() const { return m_cpuImage; }

protected:
    // Makes the screen, with the bottom row's boxes, and binds the Quick
    // Cleanup box to the registered Quick Cleanup tool.
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshFigures();
    void setUpTitleView();
    void setUpTopBarInfromation();
    void layoutSystemOverviewSection();
    void layoutAboutSystem();

    std::function<bool()> m_batteryCheck;
    bool m_shown = false;
    QWidget *m_header = nullptr;
    QLabel *m_logoView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QLabel *m_cpuType = nullptr, *m_ramSize = nullptr, *m_operationSystem = nullptr;
    QLabel *m_cpuImage = nullptr, *m_ramImage = nullptr, *m_operationSystemImage = nullptr;
    QWidget *m_quickCleanupView = nullptr;
    OPXQuickCleanupStatusViewController *m_quickCleanupStatus = nullptr;
    OPXView *m_bottomContainer = nullptr;
    OPXBaseSummaryViewController *m_antiTheftStatus = nullptr; // never shown
    OPXBatteryStatusViewController *m_batteryStatus = nullptr;
    OPXSummaryInfoViewStatusController *m_summaryStatus = nullptr;
};
