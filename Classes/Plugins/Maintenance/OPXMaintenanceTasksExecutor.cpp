/*
 * Drives the task list as a chain: executeAll() creates a shared Run, runCurrentTask() starts one
 * task, and that task's completion enters taskFinished(), which reports it and starts the next or
 * ends the run. The Run is shared with the pending completions, so it can outlive the executor.
 */
#include "Classes/Plugins/Maintenance/OPXMaintenanceTasksExecutor.h"

#include <atomic>

struct OPXMaintenanceTasksExecutor::Run {
    OPXMaintenanceTasksExecutor *executor = nullptr; // cleared when the executor goes
    qsizetype current = 0;
    std::atomic<qint64> finished = 0;
    StartBlock start;
    ProgressBlock progress;
    CompletionBlock completion;
};

OPXMaintenanceTasksExecutor::OPXMaintenanceTasksExecutor() = default;

// Does not cancel the running task; clearing the back pointer only makes its later completion a
// no-op.
OPXMaintenanceTasksExecutor::~OPXMaintenanceTasksExecutor()
{
    if (m_run)
        m_run->executor = nullptr;
}

void OPXMaintenanceTasksExecutor::addTask(std::shared_ptr<OPXMaintenanceObject> task)
{
    m_tasks.append(std::move(task));
}

void OPXMaintenanceTasksExecutor::addTasks(const QList<std::shared_ptr<OPXMaintenanceObject>> &tasks)
{
    m_tasks.append(tasks);
}

void OPXMaintenanceTasksExecutor::cleanAllTasks()
{
    m_tasks.clear();
}

void OPXMaintenanceTasksExecutor::executeAll(StartBlock startBlock, ProgressBlock progressBlock,
                                             CompletionBlock completionBlock)
{
    if (m_run)
        return; // one run at a time
    if (m_tasks.isEmpty()) {
        m_canceled = false;
        if (completionBlock)
            completionBlock(std::nullopt);
        return;
    }
    m_run = std::make_shared<Run>();
    m_run->executor = this;
    m_run->start = std::move(startBlock);
    m_run->progress = std::move(progressBlock);
    m_run->completion = std::move(completionBlock);
    runCurrentTask();
}

void OPXMaintenanceTasksExecutor::runCurrentTask()
{
    // A task may complete inside run(), which can clear the list and reset m_run; these local
    // references keep both the Run and the task alive until the call returns.
    std::shared_ptr<Run> run = m_run;
    const std::shared_ptr<OPXMaintenanceObject> task = m_tasks.at(run->current);
    bool reported = false;
    task->run(run->start, [run, reported](const tw::OptionalError &error) mutable {
        if (reported)
            return; // a task completes once
        reported = true;
        if (run->executor)
            run->executor->taskFinished(run, error);
    });
}

void OPXMaintenanceTasksExecutor::taskFinished(const std::shared_ptr<Run> &run, const tw::OptionalError &error)
{
    if (run != m_run)
        return;
    // value() yields a null task instead of failing if the list was emptied during the run.
    OPXMaintenanceObject *task = m_tasks.value(run->current).get();
    if (run->progress)
        run->progress(task, error);
    if (!run->executor)
        return; // destroyed from the progress block
    const qint64 finished = ++run->finished;
    if (finished >= m_tasks.size()) {
        // The state is reset before the completion is called, so that block may add tasks and
        // start a new run.
        CompletionBlock completion = std::move(run->completion);
        cleanAllTasks();
        m_canceled = false;
        m_run.reset();
        if (completion)
            completion(error);
        return;
    }
    ++run->current;
    // With three tasks and a cancel during the first, the second and third are each reported here
    // with -3000, and the completion also receives -3000.
    if (m_canceled) {
        taskFinished(run, tw::Error(QStringLiteral("OPXErrorDomain"), kSkippedTaskCode));
        return;
    }
    runCurrentTask();
}

void OPXMaintenanceTasksExecutor::cancelAllTasks()
{
    m_canceled = true;
    // Iterates over a copy, since a task that completes inside cancelTask() can lead to m_tasks
    // being cleared.
    const auto tasks = m_tasks;
    for (const auto &task : tasks)
        task->cancelTask();
}
