#pragma once
// Runs a list of maintenance tasks strictly one after another: a task starts
// when the one before it has called its completion. Every finished task is
// reported to the progress block (with its error or none), in list order;
// the end of the list to the completion block, with the last task's error
// alone. A failure does not stop the run; a cancel does: the running task is
// asked to stop and every later task is reported with "OPXErrorDomain" -3000
// (no description) without being run. After the completion block the list is
// empty and `canceled` is clear. An empty list completes at once without
// error.
//
// Main thread. Tasks that complete inside their run call make the next task
// start re-entrantly. Blocks that arrive after the executor is destroyed are
// dropped.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

#include <QList>
#include <functional>
#include <memory>

class OPXMaintenanceTasksExecutor {
public:
    using StartBlock = OPXMaintenanceObject::StartBlock;
    using ProgressBlock = std::function<void(OPXMaintenanceObject *task, const tw::OptionalError &error)>;
    using CompletionBlock = std::function<void(const tw::OptionalError &error)>;

    static constexpr qint64 kSkippedTaskCode = -3000;

    OPXMaintenanceTasksExecutor();
    ~OPXMaintenanceTasksExecutor();
    OPXMaintenanceTasksExecutor(const OPXMaintenanceTasksExecutor &) = delete;
    OPXMaintenanceTasksExecutor &operator=(const OPXMaintenanceTasksExecutor &) = delete;

    void addTask(std::shared_ptr<OPXMaintenanceObject> task);
    void addTasks(const QList<std::shared_ptr<OPXMaintenanceObject>> &tasks);
    void cleanAllTasks();

    void executeAll(StartBlock startBlock, ProgressBlock progressBlock, CompletionBlock completionBlock);
    void cancelAllTasks();

    const QList<std::shared_ptr<OPXMaintenanceObject>> &tasks() const { return m_tasks; }
    bool canceled() const { return m_canceled; }
    bool isRunning() const { return bool(m_run); }

private:
    struct Run;
    void runCurrentTask();
    void taskFinished(const std::shared_ptr<Run> &run, const tw::OptionalError &error);

    QList<std::shared_ptr<OPXMaintenanceObject>> m_tasks;
    bool m_canceled = false;
    std::shared_ptr<Run> m_run;
};
