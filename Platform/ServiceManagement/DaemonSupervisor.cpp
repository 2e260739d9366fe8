#include "Platform/ServiceManagement/DaemonSupervisor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace tw::sm {

namespace {

// Shared with the supervisor's signal handler; only the forked supervisor
// (single-threaded) touches them.
volatile sig_atomic_t g_stopRequested = 0;
volatile pid_t g_childPid = 0;

void forwardStop(int)
{
    g_stopRequested = 1;
    if (g_childPid > 0)
        kill(g_childPid, SIGTERM);
}

// Everything below runs in forked children of a possibly multi-threaded
// process: async-signal-safe calls only, no allocation.
void closeDescriptorsFrom(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0)
        return;
#endif
    for (int fd = first; fd < 65536; ++fd)
        close(fd);
}

void redirect(int target, const char *path, int flags)
{
    const int fd = open(path, flags, 0644);
    if (fd >= 0 && fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

void pauseOneSecond()
{
    timespec delay{1, 0};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR && !g_stopRequested) {
    }
}

// Where this process's argument strings lie (arg_start and arg_end of
// /proc/self/stat): a forked supervisor writes its own title there, so that
// it is listed under the program it supervises, not the caller's name.
struct ArgumentArea {
    char *start = nullptr;
    size_t length = 0;
};

ArgumentArea argumentArea()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    // Fields 48 and 49, counted from 1; the list starts at field 3.
    const QList<QByteArray> fields = line.mid(close + 2).trimmed().split(' ');
    if (fields.size() < 47)
        return {};
    const quintptr start = fields[45].toULongLong();
    const quintptr end = fields[46].toULongLong();
    if (start == 0 || end <= start)
        return {};
    return {reinterpret_cast<char *>(start), size_t(end - start)};
}

// Async-signal-safe: names the process (its 15-character name and, as far as
// the original arguments reach, its command line) after `title`.
void setProcessTitle(const ArgumentArea &area, const char *name, const char *title)
{
    prctl(PR_SET_NAME, name, 0, 0, 0);
    if (!area.start || area.length < 2)
        return;
    size_t length = 0;
    while (title[length] != '\0' && length + 1 < area.length)
        ++length;
    std::memcpy(area.start, title, length);
    std::memset(area.start + length, 0, area.length - length);
}

[[noreturn]] void supervise(char *const *argv, const char *out, const char *err, bool keepAlive)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = forwardStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGHUP, SIG_IGN);

    sigset_t terminate, previous;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigaddset(&terminate, SIGINT);

    while (!g_stopRequested) {
        sigprocmask(SIG_BLOCK, &terminate, &previous);
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_DFL);
            signal(SIGINT, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            redirect(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_APPEND);
            redirect(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_APPEND);
            execv(argv[0], argv);
            _exit(127);
        }
        g_childPid = child > 0 ? child : 0;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            g_childPid = 0;
        }
        if (!keepAlive)
            break;
        pauseOneSecond();
    }
    _exit(0);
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
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return state;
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
    if (job.programArguments.isEmpty() || !QFileInfo(job.programArguments.first()).isExecutable())
        return fail(Error(kPOSIXErrorDomain, ENOENT, QStringLiteral("The program to run is missing or not executable.")));

    // Everything the children need, prepared before forking.
    std::vector<std::string> storage;
    for (const QString &argument : job.programArguments)
        storage.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string out = job.standardOutPath.isEmpty() ? std::string("/dev/null") : job.standardOutPath.toStdString();
    const std::string err = job.standardErrorPath.isEmpty() ? std::string("/dev/null") : job.standardErrorPath.toStdString();
    // The supervisor goes by the supervised program's name.
    const std::string name = QFile::encodeName(QFileInfo(job.programArguments.first()).fileName()).toStdString();
    const std::string title = storage.front() + " (supervisor)";
    const ArgumentArea area = argumentArea();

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
        closeDescriptorsFrom(3);
        setProcessTitle(area, name.c_str(), title.c_str());
        supervise(argv.data(), out.c_str(), err.c_str(), job.keepAlive);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t supervisor = -1;
    ssize_t got = -1;
    do {
        got = read(report[0], &supervisor, sizeof supervisor);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != ssize_t(sizeof supervisor) || supervisor <= 1)
        return fail(Error(kPOSIXErrorDomain, ECHILD, QStringLiteral("The daemon's supervisor did not start.")));

    QSaveFile file(pidFilePath);
    if (file.open(QIODevice::WriteOnly)) {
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
        if (isRecordedProcessAlive(recorded))
            return false;
    }
    QFile::remove(pidFilePath);
    return true;
}

} // namespace tw::sm
