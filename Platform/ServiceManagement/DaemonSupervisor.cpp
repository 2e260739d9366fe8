/*
 * Launches a supervisor program detached from the caller and finds it again later through a pid
 * file. start() prepares the argument vector, forks twice and learns over a close-on-exec pipe
 * whether the program was executed, then records the process id with its start time. isRunning()
 * and stop() read that record back and compare it with /proc, so the pid file is the only state
 * the three calls share.
 */
#include "Platform/ServiceManagement/DaemonSupervisor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::sm {

namespace {

// Everything below runs in a forked child of a possibly multi-threaded
// process: async-signal-safe calls only, no allocation.
void closeDescriptorsFrom(int first)
{
#ifdef SYS_close_range
    // One call closes the whole range; where the kernel refuses it, the loop below closes
    // descriptors one by one, up to 65535.
    if (syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0)
        return;
#endif
    for (int fd = first; fd < 65536; ++fd)
        close(fd);
}

void redirect(int target, const char *path, int flags)
{
    const int fd = open(path, flags, 0644);
    // When target was closed beforehand, open() may return that very number; closing it then would
    // undo the redirection. If open() fails, target keeps what it had.
    if (fd >= 0 && fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

struct ProcessState {
    bool exists = false;
    bool zombie = false;
    QByteArray startTime;
};

// Field 3 (state) and field 22 (start time) of /proc/<pid>/stat.
ProcessState processState(qint64 pid)
{
    ProcessState state;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return state;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ')', so only the last
    // ')' marks where the fixed fields begin.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return state;
    // Skipping ") " makes fields[0] the file's field 3, so field n is at index n - 3: the start
    // time, field 22, is fields[19], hence the check for 20 entries.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return state;
    state.exists = true;
    state.zombie = fields[0] == "Z" || fields[0] == "X";
    state.startTime = fields[19];
    return state;
}

struct PidFile {
    qint64 pid = -1;
    QByteArray startTime;
};

PidFile readPidFile(const QString &path)
{
    PidFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    bool ok = false;
    const qint64 pid = fields.value(0).toLongLong(&ok);
    // Ids of 1 and below are refused because stop() passes the id to kill(), where 0 and negative
    // values address process groups and 1 is init. The result then keeps pid -1, which counts as
    // not running.
    if (!ok || pid <= 1)
        return result;
    result.pid = pid;
    result.startTime = fields.value(1);
    return result;
}

// The recorded supervisor, if that very process still runs.
bool isRecordedProcessAlive(const PidFile &recorded)
{
    if (recorded.pid <= 1)
        return false;
    const ProcessState state = processState(recorded.pid);
    return state.exists && !state.zombie && state.startTime == recorded.startTime;
}

} // namespace

qint64 DaemonSupervisor::start(const Job &job, const QString &pidFilePath, Error *error)
{
    auto fail = [error](const Error &e) {
        if (error)
            *error = e;
        return qint64(-1);
    };
    // Checked here because the pipe below reports only a failed exec of the supervisor, not of the
    // program it runs.
    if (job.programArguments.isEmpty() || !QFileInfo(job.programArguments.first()).isExecutable())
        return fail(Error(kPOSIXErrorDomain, ENOENT, QStringLiteral("The program to run is missing or not executable.")));

    if (job.supervisorPath.isEmpty() || !QFileInfo(job.supervisorPath).isExecutable())
        return fail(Error(kPOSIXErrorDomain, ENOENT, QStringLiteral("The supervisor program is missing or not executable.")));

    // Everything the children need, prepared before forking: the supervisor
    // program's arguments, then the program it runs.
    QStringList arguments{job.supervisorPath};
    if (job.keepAlive)
        arguments << QStringLiteral("-keepAlive");
    if (!job.standardOutPath.isEmpty())
        arguments << QStringLiteral("-out") << job.standardOutPath;
    if (!job.standardErrorPath.isEmpty())
        arguments << QStringLiteral("-err") << job.standardErrorPath;
    arguments << QStringLiteral("--") << job.programArguments;
    std::vector<std::string> storage;
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument).toStdString());
    // Pointers are taken only once storage is complete: a growing vector moves its strings, and a
    // short string's characters move with it.
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // The supervisor's id, then (only when its program could not start) the
    // exec's error; the pipe closes on a successful exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return fail(Error::fromErrno(errno, QStringLiteral("pipe")));

    const pid_t first = fork();
    if (first < 0) {
        const int saved = errno;
        close(report[0]);
        close(report[1]);
        return fail(Error::fromErrno(saved, QStringLiteral("fork")));
    }
    if (first == 0) {
        setsid();
        // The second fork leaves the supervisor without session leadership, so it cannot acquire a
        // controlling terminal. Its parent exits at once, so the caller has only that short-lived
        // child to reap. _exit() avoids running the exit handlers copied from the caller.
        const pid_t supervisor = fork();
        if (supervisor != 0) {
            _exit(supervisor < 0 ? 1 : 0);
        }
        const pid_t self = getpid();
        (void)!write(report[1], &self, sizeof self);
        if (chdir("/") != 0) {
        }
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        // The pipe's write end moves to descriptor 3 so that everything from 4 up can be closed
        // while an exec error can still be reported.
        if (report[1] != 3) {
            dup2(report[1], 3); // keeps O_CLOEXEC off the copy: set it again
            fcntl(3, F_SETFD, FD_CLOEXEC);
        }
        closeDescriptorsFrom(4);
        execv(argv[0], argv.data());
        const int execError = errno;
        (void)!write(3, &execError, sizeof execError);
        _exit(127);
    }

    // The caller's own copy of the write end must go, or the second read below would never see the
    // end of the pipe after a successful exec.
    close(report[1]);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    auto readFully = [&report](void *into, size_t size) {
        ssize_t got = -1;
        do {
            got = read(report[0], into, size);
        } while (got < 0 && errno == EINTR);
        return got == ssize_t(size);
    };
    pid_t supervisor = -1;
    int execError = 0;
    const bool started = readFully(&supervisor, sizeof supervisor) && supervisor > 1;
    // This read waits until the exec is settled: end of file means it succeeded, a complete int is
    // the errno of its failure. With a missing interpreter, for example, the pipe carries the id
    // and then ENOENT.
    const bool execFailed = started && readFully(&execError, sizeof execError);
    close(report[0]);
    if (!started)
        return fail(Error(kPOSIXErrorDomain, ECHILD, QStringLiteral("The daemon's supervisor did not start.")));
    if (execFailed)
        return fail(Error::fromErrno(execError, job.supervisorPath));

    QSaveFile file(pidFilePath);
    if (file.open(QIODevice::WriteOnly)) {
        // An exec changes neither the id nor the start time, so the record stays valid for the
        // supervisor's whole life. The line has the form "4242 987654", which readPidFile() splits
        // at the space.
        file.write(QByteArray::number(qint64(supervisor)) + ' ' + processState(supervisor).startTime + '\n');
        file.commit();
    }
    return supervisor;
}

bool DaemonSupervisor::isRunning(const QString &pidFilePath)
{
    return isRecordedProcessAlive(readPidFile(pidFilePath));
}

bool DaemonSupervisor::stop(const QString &pidFilePath, int timeoutMs)
{
    const PidFile recorded = readPidFile(pidFilePath);
    if (isRecordedProcessAlive(recorded)) {
        kill(pid_t(recorded.pid), SIGTERM);
        QDeadlineTimer deadline(timeoutMs);
        while (isRecordedProcessAlive(recorded) && !deadline.hasExpired())
            QThread::msleep(20);
        // On a timeout the pid file stays, so a later stop() can still find the process. A missing
        // or stale record skips the signal and counts as stopped.
        if (isRecordedProcessAlive(recorded))
            return false;
    }
    QFile::remove(pidFilePath);
    return true;
}

} // namespace tw::sm
