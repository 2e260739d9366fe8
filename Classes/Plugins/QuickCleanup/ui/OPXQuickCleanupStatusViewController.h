#pragma once
// The Quick Cleanup box of the Status screen: a title saying what Quick
// Cleanup is doing or offers, one action button whose meaning follows the
// tool's state (start a scan, stop it, clean the junk found), a "View scan
// results" link, a graph (the progress of a scan or removal, otherwise the
// disk-space bar of "/"), the startup volume's name and size and the time of
// the last scan (refreshed every 60 s while the tool is idle).
//
// The box follows the tool once bound (setQuickCleanup): its scanning and
// removing flags, its current screen, and the cleaners' removal and
// selection notices. Main thread only; it lives as long as the Status screen.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "core/ui/Controls/OPXLinedView.h"

#include <QPointer>
#include <functional>

class OPXActiveTextField;
class OPXBaseStatusViewController;
class OPXColoredButton;
class OPXDiskUsageStatusViewController;
class OPXQuickCleanupPluginViewController;
class OPXQuickCleanupProgresStatusViewController;
class QChartView;
class QStackedWidget;
class QLabel;
class QTimer;

class OPXQuickCleanupStatusViewController : public OPXLinedView {
    Q_OBJECT

public:
    enum class ButtonAction { None, StopScan, Remove, Scan };
    // One row of the box's state table.
    struct State {
        QString title;
        QString buttonTitle;
        ButtonAction action = ButtonAction::Scan;
        bool buttonEnabled = true;
        bool showsResultsLink = false;
        bool showsProgressGraph = false;
    };
    // Scanning takes precedence over removing; without a tool the box offers
    // a scan. Texts are string-table keys.
    static State stateFor(bool hasTool, bool scanning, bool removing, quint64 itemsSize, quint64 checkedSize);

    explicit OPXQuickCleanupStatusViewController(QWidget *parent = nullptr);
    ~OPXQuickCleanupStatusViewController() override;

    void setQuickCleanup(OPXQuickCleanupPluginViewController *tool);
    OPXQuickCleanupPluginViewController *quickCleanup() const { return m_quickCleanup; }

    // Enables the button when the tool is idle and something is marked; never
    // disables it.
    void updateUI();
    // Reads the graphs' figures again (the volume, the junk found, the
    // progress) and the volume line below them.
    void update();
    State currentState() const;
    OPXBaseStatusViewController *currentViewController() const;

    // Actions.
    void viewResults();
    void scan();
    // "Clean Now": the results screen's removal, with its removal question.
    void remove();
    void stopScan();
    // Selecting a tool in the main window; the default finds the main window
    // among the box's ancestors.
    void setSelectPluginHandler(std::function<void(const QString &)> handler) { m_selectPlugin = std::move(handler); }

    OPXColoredButton *actionButton() const { return m_actionButton; }
    OPXActiveTextField *viewScanResults() const { return m_viewScanResults; }
    QLabel *titleTextField() const { return m_titleTextField; }
    QLabel *systemDriveNameLabel() const { return m_systemDriveNameLabel; }
    QLabel *lastScanLabel() const { return m_lastScanLabel; }
    // The chart view showing the current graph.
    QChartView *hostingView() const;
    OPXDiskUsageStatusViewController *diskUsageController() const { return m_diskUsageController; }
    OPXQuickCleanupProgresStatusViewController *quickCleanupProgressController() const
    {
        return m_quickCleanupProgressController;
    }
    bool isLastScanTimerActive() const;

private:
    void setupGraph();
    void setupObservers();
    void setupUI();
    void updateTitle();
    void updateGraphTitles();
    void updateLastScanDate();
    void updateActionButton();
    void actionButtonClicked();
    void flagChanged(bool isScanningKey, bool oldValue, bool newValue);

    QPointer<OPXQuickCleanupPluginViewController> m_quickCleanup;
    OPXColoredButton *m_actionButton;
    OPXActiveTextField *m_viewScanResults;
    QLabel *m_titleTextField;
    QStackedWidget *m_graphStack;
    QChartView *m_diskView;
    QChartView *m_progressView;
    OPXDiskUsageStatusViewController *m_diskUsageController;
    OPXQuickCleanupProgresStatusViewController *m_quickCleanupProgressController;
    QLabel *m_systemDriveNameLabel;
    QLabel *m_lastScanLabel;
    QTimer *m_lastScanTimer;
    ButtonAction m_action = ButtonAction::Scan;
    bool m_scanning = false;
    bool m_removing = false;
    std::function<void(const QString &)> m_selectPlugin;
};
