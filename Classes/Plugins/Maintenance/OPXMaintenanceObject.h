#pragma once
// A maintenance task: the base of the five tasks the Maintenance tool runs.
// A task runs once per run() call: the start block gets the task identifier
// when the work has begun (root tasks: each time the helper reports the
// command running, so possibly several times); the completion gets the error
// or none, exactly once. cancelTask() asks running work to stop; on a task
// that does not run it has no visible effect.
//
// The task's view beside the task list (its "additional view") is built by
// the tool's screens from issuesText()/titleText() (and, for the periodic
// task, its rows); this class holds no widget.
//
// Root tasks (runRootCommand) send their command to the helper through the
// privileged task executor and stamp their last-run date when it succeeds,
// before the caller's completion. Main thread only.
//
// A task that finds nothing to act on here (no mail index, no DNS cache, its
// program not installed) ends skipped: its completion gets skippedError(),
// whose description says why; it is neither done (no date is stamped) nor
// failed. A task that did its work but left a part with nothing to act on
// aside (a period without scripts) is done: its completion gets
// doneWithNote(), code 0, whose description says what was left and why.

#include "Platform/Foundation/Error.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>

class OPXPrivilegedTaskExecutor;

class OPXMaintenanceObject : public QObject {
    Q_OBJECT

public:
    using StartBlock = std::function<void(const QString &taskIdentifier)>;
    using CompletionBlock = std::function<void(const tw::OptionalError &error)>;

    explicit OPXMaintenanceObject(QObject *parent = nullptr);
    ~OPXMaintenanceObject() override;

    virtual void cancelTask() {}
    virtual void turnOnAllSubtasks() {}
    virtual void run(StartBlock startBlock, CompletionBlock completionBlock);
    // A task without sub-items counts as one selected sub-item.
    virtual quint64 countOfSelectedSubtasks() const { return 1; }
    virtual qint64 defaultSelectionState() const { return 1; }
    virtual bool cancelable() const { return true; }
    virtual QStringList bundleIdentifiersToBeQuittedBeforeClean() const { return {}; }
    // Applications that are plain programs, not bundles, named by their
    // executable's file name; the run screen asks to quit them as well.
    virtual QStringList programNamesToBeQuittedBeforeClean() const { return {}; }
    virtual QString taskIdentifier() const { return {}; }

    // Subclasses keep their date in OPXMaintenancePreferences under
    // lastRunKey(); the base keeps it in the object.
    QDateTime lastRunnedDate() const;
    void setLastRunnedDate(const QDateTime &date);

    // The texts of the additional view: the localised "<taskIdentifier>.issues"
    // and "Helps with these issues:".
    QString issuesText() const;
    static QString titleText();

    // The executor root tasks use (nullptr: the process-wide client). Tests.
    static void setTaskExecutor(OPXPrivilegedTaskExecutor *executor);

    static constexpr qint64 kTaskSkippedCode = -4100;
    // "OPXErrorDomain" kTaskSkippedCode with the reason as its description.
    static tw::Error skippedError(const QString &reason);
    static bool isSkipped(const tw::OptionalError &error);
    // "OPXErrorDomain" 0 with the note as its description: done, as every
    // answer of code 0 is.
    static tw::Error doneWithNote(const QString &note);
    // An error that is neither absent, code 0 nor a skip.
    static bool isFailure(const tw::OptionalError &error);
    static OPXPrivilegedTaskExecutor *taskExecutor();

signals:
    void countOfSelectedSubtasksChanged(quint64 count);

protected:
    virtual QString lastRunKey() const { return {}; }
    // Runs the command as root; stamps the date on success (no error or code
    // 0), then calls the completion with the error unchanged.
    void runRootCommand(const QString &path, const QStringList &arguments, StartBlock startBlock,
                        CompletionBlock completionBlock);
    // The helper's answer as the task reports it: its "nothing to act on
    // here" becomes skippedError(), anything else is unchanged.
    static tw::OptionalError rootCommandResult(const tw::OptionalError &error);

private:
    QDateTime m_lastRunnedDate;
};
