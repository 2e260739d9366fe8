#pragma once
// The Maintenance tool's task list: the five tasks with on/off switches
// (OPXMaintenanceCell), a detail pane for the selected task (last-run date
// or "Unknown", full title, description, the task's additional view), the
// count of selected tasks ("1 task", "2 tasks"), Back, and Run, which opens a new run
// screen with copies of the selected rows and starts it 0.3 s later. A
// task's count of selected sub-items falling to 0 switches it off. Run is
// disabled while no task is selected. Main thread.

#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"
#include "core/ui/Boxed/OPXBoxedNavigationViewController.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

class OPXColoredButton;
class OPXMaintenanceCell;
class OPXMaintenanceProgressViewController;
class OPXMaintenanceTaskRowsModel;
class QLabel;
class QPushButton;
class QTableView;

class OPXMaintenanceTasksViewController : public OPXBoxedNavigationViewController {
    Q_OBJECT

public:
    static constexpr int kStartDelayMs = 300;

    explicit OPXMaintenanceTasksViewController(QWidget *parent = nullptr);
    ~OPXMaintenanceTasksViewController() override;

    void viewWillAppear() override;
    void tableViewSelectionDidChange();
    const OPXTaskUIObject *currentSelectedTask() const;
    void pluginStateChangedAction(int row);
    void updateAmountTasksLabel();
    QList<OPXTaskUIObject> selectedTasks() const;
    void startSelectedTasksAction();
    void startTasks(const QList<OPXTaskUIObject> &rows);
    void backAction();

    const QList<OPXTaskUIObject> &rows() const;
    QTableView *tableView() const { return m_tableView; }
    OPXMaintenanceCell *cell() const { return m_cell; }
    QLabel *amountTasksLabel() const { return m_amountTasksLabel; }
    QLabel *lastRunDateValueLabel() const { return m_lastRunDateValueLabel; }
    QLabel *taskFullTitleLabel() const { return m_taskFullTitleLabel; }
    QLabel *taskDescriptionLabel() const { return m_taskDescriptionLabel; }
    QWidget *additionalViewContainer() const { return m_additionalViewContainer; }
    QWidget *additionalViewForTask(const OPXMaintenanceObject *task) const;
    OPXColoredButton *runTasksButton() const { return m_runTasksButton; }
    QPushButton *backButton() const { return m_backButton; }

    // Tests: the tasks the list is built from (default: the five tasks).
    using TaskFactory = std::function<QList<std::shared_ptr<OPXMaintenanceObject>>()>;
    static void setTaskFactory(TaskFactory factory);

signals:
    // A run screen was pushed (its performScan follows 0.3 s later).
    void runScreenPushed(OPXMaintenanceProgressViewController *screen);

private:
    void fillObjects();
    void addNewTask(const std::shared_ptr<OPXMaintenanceObject> &task, const QString &uiIdentifier);
    void selectRow(int row);

    OPXMaintenanceTaskRowsModel *m_arrayController;
    QTableView *m_tableView;
    OPXMaintenanceCell *m_cell;
    QLabel *m_titleLabel;
    QLabel *m_amountTasksLabel;
    QLabel *m_lastRunDateLabel;
    QLabel *m_lastRunDateValueLabel;
    QLabel *m_taskFullTitleLabel;
    QLabel *m_taskDescriptionLabel;
    QWidget *m_additionalViewContainer;
    QPushButton *m_backButton;
    OPXColoredButton *m_runTasksButton;
    QHash<const OPXMaintenanceObject *, QPointer<QWidget>> m_additionalViews;
};
