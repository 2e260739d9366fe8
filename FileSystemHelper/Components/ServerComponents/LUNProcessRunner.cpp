/*
 * Starts a child process from an open descriptor, collects its two output streams and reports how
 * it ended. run() forks, learns through a third pipe whether the exec worked, polls the output
 * pipes and finally reaps the child. terminate() may come from another thread at any point;
 * m_mutex guards the pid and the two flags that decide whether a signal may still be sent.
 */
#include "LUNProcessRunner.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Appends only what fits under the cap: with 432 bytes of room, a chunk of 65536 adds 432 and
// later chunks add nothing.
void appendCapped(QByteArray &buffer, const char *data, qsizetype length)
{
    const qsizetype room = LUNProcessRunner::kMaximumCapturedBytes - buffer.size();
    if (room > 0)
        buffer.append(data, qMin(room, length));
}

// Reads what is available; false at end of stream.
bool drain(int fd, QByteArray &buffer)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got > 0) {
            appendCapped(buffer, chunk, got);
            continue;
        }
        if (got == 0)
            return false;
        if (errno == EINTR)
            continue;
        // An empty pipe that is still open gives true; any other read error counts as the end of
        // the stream. The loop relies on O_NONBLOCK, without which the read after the last data
        // would block.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// WNOWAIT leaves the ended child unreaped, so its pid stays taken. Without blocking, waitid
// succeeds with si_pid 0 while the child runs, hence the zeroed info. An error other than EINTR
// counts as ended, so that no caller waits for a child that cannot be waited for.
bool hasExited(pid_t pid, bool block)
{
    siginfo_t info {};
    int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    while (::waitid(P_PID, id_t(pid), &info, options) < 0) {
        if (errno != EINTR)
            return true;
    }
    return info.si_pid == pid;
}

} // namespace

LUNProcessRunner::Result LUNProcessRunner::run(int executableFd, const QString &executable,
                                               const QStringList &arguments)
{
    Result result;
    int out[2], err[2], launch[2];
    if (::pipe2(out, O_CLOEXEC) < 0) {
        result.launchError = tw::Error::fromErrno(errno, executable);
        return result;
    }
    if (::pipe2(err, O_CLOEXEC) < 0) {
        result.launchError = tw::Error::fromErrno(errno, executable);
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    // Carries the child's errno when the program could not be started; closed
    // unread (by the exec) when it could.
    if (::pipe2(launch, O_CLOEXEC) < 0) {
        result.launchError = tw::Error::fromErrno(errno, executable);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        return result;
    }

    const QByteArray path = QFile::encodeName(executable);
    // Built before the fork, since allocating memory in the child would not be async-signal-safe.
    // argv points into these arrays, so storage must stay unchanged until the exec.
    std::vector<QByteArray> storage;
    storage.push_back(path);
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    int spawnError = 0;
    pid_t pid = -1;
    // Taken before the fork: the death signal covers only a parent that dies after prctl, so the
    // child also compares its parent with this pid.
    const pid_t helper = ::getpid();
    {
        // Forking under the lock leaves terminate() two cases: it came first and nothing starts,
        // or it finds m_pid set and can signal the child.
        std::lock_guard lock(m_mutex);
        if (!m_terminateRequested) {
            pid = ::fork();
            if (pid == 0) {
                // Only async-signal-safe calls from here on.
                sigset_t none;
                // A blocked signal mask and ignored signals survive an exec; with SIGTERM blocked,
                // terminate() would have no effect.
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                for (int signal : {SIGPIPE, SIGTERM, SIGINT})
                    ::signal(signal, SIG_DFL);
                // Ends with the helper; a helper already gone starts nothing.
                if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != helper)
                    ::_exit(127);
                if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
                    const int code = errno;
                    (void)!::write(launch[1], &code, sizeof code);
                    ::_exit(127);
                }
                // A script's interpreter reads the program through this
                // descriptor, so it must survive the exec.
                ::fcntl(executableFd, F_SETFD, 0);
                ::fexecve(executableFd, argv.data(), environ);
                const int code = errno;
                (void)!::write(launch[1], &code, sizeof code);
                ::_exit(127);
            }
            if (pid < 0)
                spawnError = errno;
            else
                m_pid = pid;
        }
    }
    if (devNull >= 0)
        ::close(devNull);
    ::close(launch[1]);
    if (pid > 0) {
        // Four bytes are the child's errno; an end of stream without data is taken as a start. The
        // parent's own write end must be closed by now, or this read would never end.
        int code = 0;
        ssize_t got;
        while ((got = ::read(launch[0], &code, sizeof code)) < 0 && errno == EINTR) {
        }
        if (got == sizeof code) {
            // Never started: reap it and report why.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            {
                std::lock_guard lock(m_mutex);
                m_reaped = true;
            }
            spawnError = code;
            pid = -1;
        }
    }
    ::close(launch[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid <= 0) {
        ::close(out[0]);
        ::close(err[0]);
        // When terminate() came first there was no fork and no error: launched stays false and
        // launchError stays empty.
        if (spawnError != 0)
            result.launchError = tw::Error::fromErrno(spawnError, executable);
        return result;
    }
    result.launched = true;

    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // poll ignores an entry whose descriptor is -1, so a stream that has ended no longer wakes
        // the loop.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (outOpen && fds[0].revents)
            outOpen = drain(out[0], result.standardOutput);
        if (errOpen && fds[1].revents)
            errOpen = drain(err[0], result.standardError);
        if (ready == 0 && hasExited(pid, false)) {
            // Ended, but something it started still holds the pipes: take
            // what is there and stop reading.
            drain(out[0], result.standardOutput);
            drain(err[0], result.standardError);
            break;
        }
    }
    ::close(out[0]);
    ::close(err[0]);

    // A program can close both outputs and go on running. This waits without the lock, so
    // terminate() can still signal it meanwhile.
    hasExited(pid, true);
    {
        // Until it is reaped the child's pid cannot be reused, so terminate()
        // never signals another process.
        std::lock_guard lock(m_mutex);
        m_reaped = true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by SIGTERM gives status 15 with signalled set; one that exits with 3 gives
    // status 3 without it.
    if (WIFSIGNALED(status)) {
        result.signalled = true;
        result.status = WTERMSIG(status);
    } else {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

void LUNProcessRunner::terminate()
{
    std::lock_guard lock(m_mutex);
    m_terminateRequested = true;
    // The pid must be positive: kill with -1 would signal every process the helper may signal.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGTERM);
}
