#pragma once
// The Status screen's applications summary: how many applications are
// installed under the system root's Applications folder and how many login
// items the user has, with links to the uninstaller, the Login Items and the
// Default Apps tools. Spinners turn beside a number while it is counted,
// beside the installed number while the uninstaller scans, and beside the
// Default Apps link while that tool scans.
//
// A count (QVDetermineApplicationsSummaryInfoOperation on the shared
// background queue) starts on increasePriority() (the screen appears) and on
// every "statusScreenApplicationsSummaryInfoNeedToChangeNotification"; a new
// count cancels the one before, whose numbers are then dropped. Main thread.

#include "Classes/Plugins/Status/ApplicationsSummaryInfoProtocol.h"
#include "core/ui/Boxed/OPXBaseSummaryViewController.h"

#include <functional>
#include <memory>

class OPXActiveTextField;
class OPXPluginViewController;
class OPXSpinner;
class QVDetermineApplicationsSummaryInfoOperation;
class QLabel;

class OPXSummaryInfoViewStatusController : public OPXBaseSummaryViewController, public ApplicationsSummaryInfoProtocol {
    Q_OBJECT

public:
    // How the box finds a registered tool and selects one; by default through
    // the registry of the tool it belongs to and the main window.
    using ToolLookup = std::function<OPXPluginViewController *(const QString &identifier)>;
    using ToolSelector = std::function<void(const QString &identifier)>;

    explicit OPXSummaryInfoViewStatusController(QWidget *parent = nullptr);
    ~OPXSummaryInfoViewStatusController() override;

    void setToolLookup(ToolLookup lookup) { m_lookup = std::move(lookup); }
    void setToolSelector(ToolSelector selector) { m_select = std::move(selector); }
    // Follows the scanning of the Default Apps tool and the uninstaller (read
    // at once, then every change). Call once the registry has every tool.
    void observeTools();

    // Counts at normal priority (the screen appears) / goes on at low
    // priority (the screen is left).
    void increasePriority();
    void decreasePriority();
    void updateInterfaceOfApplicationsSummaryInfo();
    void determineAndSetInInterfaceAllApplicationsSummaryInfoForFolder(const QString &folder);
    // The folder counted: the system root's Applications folder.
    static QString applicationsFolder();

    void showLoginItemsPlugin();
    void showDefaultApplicationsPlugin();
    void showUninstallerPlugin();

    void layout() override;

    // ApplicationsSummaryInfoProtocol
    void determineApplicationsSummaryInfoOperationWillStart() override;
    void updateSummaryInstalledAndStartUpApplicationsCountInfo(quint64 count) override;
    void updateSummaryInstalledApplicationsCountInfo(quint64 count) override;
    void determineApplicationsSummaryInfoOperationDidFinish() override;

    // Pure rules.
    static double iconX(quint64 indexPosition) { return indexPosition == 0 ? 30 : 8; }
    static double containerValuesX(quint64 indexPosition, double containerWidth, double valuesWidth,
                                   double maxWidthOfLabels);

    std::shared_ptr<QVDetermineApplicationsSummaryInfoOperation> determineApplicationsSummaryInfoOperation() const
    {
        return m_operation;
    }
    QLabel *appsInstalledValueLabel() const { return m_installedValue; }
    QLabel *appsLoginItemsValueLabel() const { return m_loginItemsValue; }
    OPXSpinner *installedApplicationsProgress() const { return m_installedProgress; }
    OPXSpinner *startupApplicationsProgress() const { return m_startupProgress; }
    OPXSpinner *defaultApplicationsProgress() const { return m_defaultAppsProgress; }
    QWidget *container() const { return m_container; }
    QWidget *containerValues() const { return m_containerValues; }
    double maxWidthOfLabels() const;
    double maxWidthForTheContainer() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpApplicationsView();
    void frameDidChange();
    static void setSpinning(OPXSpinner *spinner, bool spinning);

    ToolLookup m_lookup;
    ToolSelector m_select;
    std::shared_ptr<QVDetermineApplicationsSummaryInfoOperation> m_operation;
    QLabel *m_iconView;
    QLabel *m_title;
    QWidget *m_container;
    QWidget *m_containerValues;
    OPXActiveTextField *m_installedLabel;
    OPXActiveTextField *m_loginItemsLabel;
    OPXActiveTextField *m_defaultAppsLabel;
    QLabel *m_installedValue;
    QLabel *m_loginItemsValue;
    OPXSpinner *m_installedProgress;
    OPXSpinner *m_startupProgress;
    OPXSpinner *m_defaultAppsProgress;
    bool m_observing = false;
};
