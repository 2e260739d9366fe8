#pragma once
// The Maintenance tool's run screen. useTasks() takes copies of the selected
// rows; performScan() first asks, through OPXOpenedApplicationsDialog, that
// the applications the tasks need closed are quit, then runs the tasks one
// after another (OPXMaintenanceTasksExecutor), showing each row's state, an
// overall progress band and one button: "Cancel all tasks" while the run goes
// on (greyed while a task that cannot be cancelled runs), "Continue" at the
// end (back to the task list). The state label reads "Done" when no task
// failed, else "Error: <description>" of the last task when it failed, or of
// the last earlier task that failed. After a run whose last task succeeded
// the applications the dialog quit are started again when the user asked for
// it. While the run goes on the tool shows busy (the scanning notification).
// Main thread.

#include "Classes/Plugins/Maintenance/OPXMaintenanceTasksExecutor.h"
#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "core/ui/Boxed/OPXBoxedNavigationViewController.h"

#include <QHash>
#include <QPointer>
#include <memory>

class OPXColoredButton;
class OPXLinedView;
class OPXMaintenanceTaskRowsModel;
class OPXPluginProgressView;
class OPXSpinner;
class QLabel;
class QTableView;

class OPXMaintenanceProgressViewController : public OPXBoxedNavigationViewController {
    Q_OBJECT

public:
    explicit OPXMaintenanceProgressViewController(QWidget *parent = nullptr);
    ~OPXMaintenanceProgressViewController() override;

    static QString screenName() { return QStringLiteral("MaintenanceTasksProgress"); }

    void useTasks(const QList<OPXTaskUIObject> &rows);
    void performScan();
    void beginExecuting();
    QList<tw::RunningApplication> listOfApplicationsToBeClosed() const;
    static QList<tw::RunningApplication> fakeRunnedApplications();
    // The processes whose executable has one of these file names (programs
    // that are not bundles, such as "thunderbird"), from the process table.
    static QList<tw::RunningApplication> runningProgramsNamed(const QStringList &names);
    QList<tw::RunningApplication> bundleIdentifiersToBeQuited(const QStringList &bundleIdentifiers) const;

    void stopRemovingAllTasksAction();
    void continueAction();

    // State for the screen and its tests.
    const QList<OPXTaskUIObject> &rows() const;
    OPXColoredButton *stopTasksButton() const { return m_stopTasksButton; }
    QLabel *currentStateLabel() const { return m_currentStateLabel; }
    OPXPluginProgressView *progressView() const { return m_progressView; }
    QTableView *tableView() const { return m_tableView; }
    OPXSpinner *spinnerForTask(const QString &taskIdentifier) const;
    bool isRunning() const { return m_running; }
    bool isFinished() const { return m_finished; }
    QStringList listOfAppsToReopen() const { return m_listOfAppsToReopen; }

    // The class's first use: launches the applications named by
    // "MaintenanceFakeBundleIdentifier" (once per process).
    static void initialize();

signals:
    void runFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutBars();
    void startAnimation();
    void stopAnimation();
    void updateRunButtonForRemovingState(int state);
    void taskStarted(const QString &taskIdentifier);
    void taskFinished(OPXMaintenanceObject *task, const tw::OptionalError &error);
    void runCompleted(const tw::OptionalError &error);
    void reloadTable();
    qsizetype rowIndexForTask(const QString &taskIdentifier) const;

    std::unique_ptr<OPXMaintenanceTasksExecutor> m_tasksExecutor;
    QHash<QString, qsizetype> m_arrayContent; // task identifier → row
    OPXMaintenanceTaskRowsModel *m_arrayController;
    OPXLinedView *m_topBar;
    QLabel *m_titleLabel;
    QWidget *m_middleView;
    QTableView *m_tableView;
    OPXPluginProgressView *m_progressView;
    QWidget *m_bottomBar;
    QLabel *m_currentStateLabel;
    OPXColoredButton *m_stopTasksButton;
    QHash<QString, OPXSpinner *> m_spinners;
    QStringList m_listOfAppsToReopen;
    tw::OptionalError m_lastFailure;
    qint64 m_finishedCount = 0;
    int m_buttonState = 1;
    bool m_running = false;
    bool m_finished = false;
    bool m_cancelRequested = false; // "Cancel all tasks" was pressed during this run
    bool isRunFailure(const tw::OptionalError &error) const;
    bool m_started = false;
    bool m_bandShown = false;
};
