#pragma once
// The periodic-scripts task: runs the system's daily, weekly and monthly
// maintenance scripts as root, one period after another
// ("/usr/sbin/periodic" with one selected name each, in that order), so that
// each period's result is known. A period with no scripts here (its
// /etc/cron.<name> missing, or holding nothing run-parts runs;
// tw::CommandTable::periodicSkipReason) is skipped with that reason and never
// sent. The run succeeds when every period did; it is done, with a note naming
// the periods skipped and why ("Monthly skipped: /etc/cron.monthly does not
// exist"), when every other period did; it is skipped when every period was
// skipped (no scripts, or nothing to run them with); otherwise it fails with
// an error whose description gives each period's result ("Daily: done;
// Weekly: <why>"). The date is stamped when the run is done. Its three rows
// (OPXPeriodicUIObject) exist from construction, all selected, so
// countOfSelectedSubtasks() is 3 before any screen shows the task. With no row
// selected a run completes at once with "OPXErrorDomain" -4000 and runs
// nothing. A cancel stops the running period and runs no further one.
//
// The panel beside the task list (built in ui/) calls loadPanel() once it
// exists: from then on a repeating 3.0 s check asks the job lister which
// scheduler jobs are loaded (one listing per check, on a worker thread, since
// it may wait seconds for the system bus; a check due while one is under way
// is made once it has ended; the answer is applied to the rows on the main thread); a row whose job is found missing is switched off
// (once, when the job goes missing: a row the user then switches on again
// stays on, since the scripts run by hand whether or not they are scheduled)
// and marked ("WarningYellowCircle"), the others get "GreenTick". fixNow()
// loads a row's job again as root and switches the row on when that
// succeeds, then checks again; its completion gets none, or the reason the
// job could not be loaded. The panel asks the user first and tells them that
// reason. Main thread.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

#include <QDateTime>
#include <QList>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <optional>

class OPXLaunchdWrapper;
class OPXPeriodicUIObject;

class OPXAllPeriodics : public OPXMaintenanceObject {
    Q_OBJECT

public:
    static inline const QString kTaskPath = QStringLiteral("/usr/sbin/periodic");
    static constexpr int kUpdateIntervalMs = 3000;

    explicit OPXAllPeriodics(QObject *parent = nullptr);
    ~OPXAllPeriodics() override;

    QString taskIdentifier() const override { return QStringLiteral("com.orlanex.maintenance.periodic.all"); }
    void run(StartBlock startBlock, CompletionBlock completionBlock) override;
    void runWithPeriodics(const QStringList &periodics, StartBlock startBlock, CompletionBlock completionBlock);
    void cancelTask() override;
    void turnOnAllSubtasks() override;
    quint64 countOfSelectedSubtasks() const override { return m_countOfSelectedSubtasks; }

    // The rows, in the order daily, weekly, monthly; owned by the task.
    QList<OPXPeriodicUIObject *> rows() const { return m_rows; }
    static QStringList jobLabels();
    static QStringList periodicNames();
    static QString panelTitleText(); // "Select scripts to run:"

    OPXLaunchdWrapper &launchd() { return *m_launchd; }

    // Starts the repeating check (once; later calls do nothing) and checks at once.
    void loadPanel();
    bool isPanelLoaded() const { return m_updatesTimer.isActive(); }
    void updatePeriodics();
    // Row 0, 1 or 2; any other index does nothing (and calls no completion).
    void fixNow(int row, CompletionBlock completion = {});

    // The date of a script's last run from the end of its log, or a null date.
    static QDateTime lastRunnedDateForPeriodicName(const QString &name);
    static QString logFilePathForPeriodicName(const QString &name);
    static QDateTime dateFromLogText(const QString &text);

signals:
    // A row's state changed (the panel reloads).
    void rowsChanged();

protected:
    QString lastRunKey() const override { return QStringLiteral("PeriodicsLastRunned"); }

private:
    void addNewSubtaskUIObject(OPXPeriodicUIObject *row);
    void updateCount();
    void applyJobs(const std::optional<QStringList> &jobs);
    void updateDaemonStateForPeriodic(const QString &label, OPXPeriodicUIObject *row, const std::optional<QStringList> &jobs);
    struct PeriodRun;
    void runNextPeriod(std::shared_ptr<PeriodRun> run);

    QList<OPXPeriodicUIObject *> m_rows;
    quint64 m_countOfSelectedSubtasks = 0;
    std::shared_ptr<OPXLaunchdWrapper> m_launchd;
    QTimer m_updatesTimer;
    QThreadPool m_checkPool; // one listing at a time; waited for on destruction
    bool m_checkRunning = false;
    bool m_checkAgain = false;
    std::shared_ptr<PeriodRun> m_currentRun;
};
