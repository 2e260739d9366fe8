/*
 * Launches an executable through QProcess and hands back how it ended together with both output
 * streams. The blocking way keeps its QProcess on the caller's stack, the asynchronous way keeps
 * one in Private and is driven by its signals; both pass checkLaunchPath and configure, then end
 * in finishedResult or failedToStart. The process id and the running flag are shared between
 * threads under one mutex, so a signal can be sent without touching a QProcess that another thread
 * is using. The public fields have no such guard and must be set before run() or start().
 */
#include "Platform/Foundation/Task.h"

#include "Platform/Foundation/Dispatch.h"

#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace tw {

// The mutex guards pid and running only; start() and the destructor use process without it.
struct Task::Private {
    mutable std::mutex mutex;
    qint64 pid = 0;
    bool running = false;
    std::unique_ptr<QProcess> process; // the asynchronous one
    // Shared with the queued deliveries, which can outlive this object and must not read a
    // destroyed Task to learn that it is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    void setPid(qint64 value)
    {
        std::lock_guard lock(mutex);
        pid = value;
    }

    // Clearing the flag forgets the pid under the same lock, so signals sent afterwards do
    // nothing.
    void setRunning(bool value)
    {
        std::lock_guard lock(mutex);
        running = value;
        if (!value)
            pid = 0;
    }

    void signal(int sig) const
    {
        std::lock_guard lock(mutex);
        // Zero means there is no child to signal; kill(0, sig) would reach the caller's whole
        // process group.
        if (pid > 0)
            ::kill(pid_t(pid), sig);
    }
};

namespace {

// Refuses what would make QProcess search PATH or fail obscurely.
OptionalError checkLaunchPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return Error(kPOSIXErrorDomain, ENOENT,
                     QStringLiteral("The launch path \"%1\" is not an absolute path.").arg(path));
    const QFileInfo info(path);
    if (!info.exists())
        return Error::fromErrno(ENOENT, path);
    // Folders usually carry the execute bit too, so they have to be ruled out by themselves.
    if (info.isDir() || !info.isExecutable())
        return Error::fromErrno(EACCES, path);
    return std::nullopt;
}

void configure(QProcess &process, const Task &task)
{
    process.setProgram(task.launchPath);
    process.setArguments(task.arguments);
    if (!task.currentDirectory.isEmpty())
        process.setWorkingDirectory(task.currentDirectory);
    if (task.environment)
        process.setProcessEnvironment(*task.environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
}

// Call this once, after the process has ended: the exit code is meaningful only then, and reading
// empties the buffers.
Task::Result finishedResult(QProcess &process)
{
    Task::Result result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitStatus = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

// The code is ENOEXEC whatever the cause, which only the text tells; exitStatus stays -1.
Task::Result failedToStart(QProcess &process, const QString &path)
{
    Task::Result result;
    result.error = Error(kPOSIXErrorDomain, ENOEXEC,
                         QStringLiteral("Could not launch \"%1\": %2").arg(path, process.errorString()));
    return result;
}

} // namespace

Task::Task() : d(std::make_unique<Private>()) {}

Task::Task(QString path, QStringList args) : Task()
{
    launchPath = std::move(path);
    arguments = std::move(args);
}

// The order matters: the flag stops deliveries already queued, disconnecting keeps the kill from
// setting off the finished handler, and the wait of up to three seconds lets the child be
// collected.
Task::~Task()
{
    d->alive->store(false);
    if (d->process) {
        d->process->disconnect();
        d->process->kill();
        d->process->waitForFinished(3000);
    }
}

Task::Result Task::run(int timeoutMs)
{
    if (auto error = checkLaunchPath(launchPath)) {
        Result result;
        result.error = error;
        return result;
    }
    QProcess process;
    configure(process, *this);
    d->setRunning(true);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        d->setRunning(false);
        return failedToStart(process, launchPath);
    }
    d->setPid(process.processId());
    if (!standardInput.isEmpty())
        process.write(standardInput);
    // The child sees the end of its input once the written data is through; without this, a
    // program such as cat would wait for more.
    process.closeWriteChannel();

    // waitForFinished keeps reading both pipes into the process's buffers.
    const bool finished = process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs);
    bool timedOut = false;
    // waitForFinished also returns false for a process that has already ended, so the state
    // decides whether this is a time-out. The result then still carries the output read so far.
    if (!finished && process.state() != QProcess::NotRunning) {
        timedOut = true;
        process.kill();
        process.waitForFinished(-1);
    }
    d->setRunning(false);
    Result result = finishedResult(process);
    if (timedOut)
        result.error = Error(kPOSIXErrorDomain, ETIMEDOUT,
                             QStringLiteral("\"%1\" did not finish in time and was stopped.").arg(launchPath));
    return result;
}

// Results and launch failures alike reach onFinished through deliver. A call while a process runs
// only logs a warning, and its onFinished is dropped.
void Task::start(std::function<void(const Result &)> onFinished)
{
    // Captures no pointer to the Task; the flag is tested when the queued call runs, not when it
    // is queued.
    auto deliver = [alive = d->alive, onFinished = std::move(onFinished)](Result result) {
        dispatch::mainAsync([alive, onFinished, result = std::move(result)] {
            if (alive->load() && onFinished)
                onFinished(result);
        });
    };
    if (isRunning()) {
        qWarning("Task: start() while the process is still running ignored");
        return;
    }
    if (auto error = checkLaunchPath(launchPath)) {
        Result result;
        result.error = error;
        deliver(std::move(result));
        return;
    }
    // Set before the launch, so a second start() is refused even while the pid is still unknown.
    d->setRunning(true);
    d->process = std::make_unique<QProcess>();
    QProcess *process = d->process.get();
    configure(*process, *this);
    Private *p = d.get();
    const QString path = launchPath;
    // The raw pointers hold because Private owns the process and the destructor disconnects these
    // handlers before either goes.
    QObject::connect(process, &QProcess::finished, process, [p, process, deliver] {
        p->setRunning(false);
        deliver(finishedResult(*process));
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [p, process, path, deliver](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, so reporting them here would
        // deliver a second result.
        if (error != QProcess::FailedToStart)
            return;
        p->setRunning(false);
        deliver(failedToStart(*process, path));
    });
    // A copy, so changing standardInput before the child is up has no effect on it.
    const QByteArray input = standardInput;
    QObject::connect(process, &QProcess::started, process, [p, process, input] {
        p->setPid(process->processId());
        if (!input.isEmpty())
            process->write(input);
        process->closeWriteChannel();
    });
    process->start(QIODevice::ReadWrite);
}

// Has no effect until the started handler has stored the pid, which may be a little after start()
// returns.
void Task::terminate()
{
    d->signal(SIGTERM);
}

void Task::kill()
{
    d->signal(SIGKILL);
}

qint64 Task::processIdentifier() const
{
    std::lock_guard lock(d->mutex);
    return d->pid;
}

bool Task::isRunning() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

} // namespace tw
