/*
 * Erases free space by running a command on a pseudo-terminal from a detached thread and turning
 * what it prints into progress. startWithProgressBlock starts the thread, start() launches the
 * child and reads its output, and each chunk passes through dataAvailable to updateWithString,
 * which queues the progress block on the main thread. stop, pause and resume act on the child
 * through signalTask. m_mutex guards the child's pid, the last output and the two blocks, while
 * the flags and progress figures are read and written through load and store without it. The
 * object must be owned by a shared_ptr, since the running work keeps it alive through
 * shared_from_this.
 */
#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleaner.h"

#include "Common/LUNLogger.h"
#include "Common/LUNRegularExpressionAdditions.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Extensions/OPXGenericError.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Both are posted on the main thread with the cleaner as sender.
const QString OPXFreeSpaceCleanerDidStartNotification = QStringLiteral("OPXFreeSpaceCleanerDidStart");
const QString OPXFreeSpaceCleanerDidFinishNotification = QStringLiteral("OPXFreeSpaceCleanerDidFinish");

namespace {

void logError(const QString &format, const QStringList &arguments = {})
{
    LUNLogger::logger().logMessageWithLevel(LUNLogger::Error, format, arguments);
}

// Closes its descriptor on each way out of start(). Whoever closes fd by hand must set it to -1,
// and it must not be copied, or the same number would be closed twice.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

OPXFreeSpaceCleaner::OPXFreeSpaceCleaner(const QUrl &url, quint64 level) : m_url(url), m_level(level)
{
}

OPXFreeSpaceCleaner::~OPXFreeSpaceCleaner()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

QStringList OPXFreeSpaceCleaner::arguments() const
{
    return {QStringLiteral("secureErase"), QStringLiteral("freespace"), QString::number(m_level), path()};
}

// Holds just the latest chunk read, not the whole output, and is empty if that chunk was not valid
// UTF-8.
QString OPXFreeSpaceCleaner::output() const
{
    std::lock_guard lock(m_mutex);
    return m_output;
}

std::optional<tw::CommandStep> OPXFreeSpaceCleaner::resolveCommand() const
{
    return tw::CommandTable::resolveUserRun(kLaunchPath, arguments());
}

void OPXFreeSpaceCleaner::startWithProgressBlock(ProgressBlock progressBlock, CompletionBlock completionBlock)
{
    {
        std::lock_guard lock(m_mutex);
        m_progressBlock = std::move(progressBlock);
        m_completionBlock = std::move(completionBlock);
    }
    // The captured reference keeps the cleaner alive while the detached thread runs, even if the
    // caller lets go of it.
    std::thread([self = shared_from_this()]() mutable {
        self->m_running.store(true);
        self->m_percent.store(0);
        self->m_time.store(0);
        tw::dispatch::mainAsync([self] {
            tw::NotificationCenter::defaultCenter().postNotification(OPXFreeSpaceCleanerDidStartNotification, self.get());
        });
        const tw::OptionalError result = self->start();
        // The last reference goes to the main thread, where the engine lives.
        tw::dispatch::mainAsync([self = std::move(self), result] {
            // Cleared before the notification, so observers and the completion block already see
            // the cleaner as not running.
            self->m_running.store(false);
            tw::NotificationCenter::defaultCenter().postNotification(OPXFreeSpaceCleanerDidFinishNotification, self.get());
            // The block is copied under the lock but called outside it; otherwise a block that
            // calls output() would deadlock on m_mutex.
            CompletionBlock completion;
            {
                std::lock_guard lock(self->m_mutex);
                completion = self->m_completionBlock;
            }
            if (completion)
                completion(result);
            std::lock_guard lock(self->m_mutex);
            // Dropping the blocks releases what they captured. A block holding a reference to this
            // cleaner would otherwise keep it alive for good.
            self->m_progressBlock = nullptr;
            self->m_completionBlock = nullptr;
        });
    }).detach();
}

// Blocks the calling thread until the command ends. Exit status 0 gives no error, a stop gives the
// canceled error, and other failures give the general one.
tw::OptionalError OPXFreeSpaceCleaner::start()
{
    // Programs commonly buffer less when writing to a terminal, so progress shows up as it is
    // printed. Both ends are marked close-on-exec; the copies dup2 makes in the child do not
    // inherit that mark and survive execve.
    Descriptor master, slave;
    if (::openpty(&master.fd, &slave.fd, nullptr, nullptr, nullptr) != 0)
        return OPX_Generic::OPX_cannotComplete();
    ::fcntl(master.fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave.fd, F_SETFD, FD_CLOEXEC);

    const auto command = resolveCommand();
    if (!command) {
        logError(QStringLiteral("Free Space Cleaner: Exception: %@"),
                 {QStringLiteral("no program answers %1 %2").arg(kLaunchPath, arguments().join(QLatin1Char(' ')))});
        return OPX_Generic::OPX_cannotComplete();
    }
    // A stop that came before the launch ends the run without starting anything.
    if (m_stopRequested.load())
        return OPX_Generic::OPX_canceled();

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    std::vector<QByteArray> argumentBytes{QFile::encodeName(command->program)};
    for (const QString &argument : command->arguments)
        argumentBytes.push_back(QFile::encodeName(argument));
    // These pointers lead into argumentBytes, so it must be complete by now and stay unchanged
    // until execve.
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    // The child's entire environment is this one variable; nothing is inherited, PATH included.
    char term[] = "TERM=xterm-256color";
    char *envp[] = {term, nullptr};
    Descriptor devNull;
    // Standard input reads as end of file, so a command that asks a question does not wait for an
    // answer.
    devNull.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull.fd < 0) {
        logError(QStringLiteral("Free Space Cleaner: Exception: %@"), {QStringLiteral("cannot open /dev/null")});
        return OPX_Generic::OPX_cannotComplete();
    }
    const pid_t parent = ::getpid();

    pid_t pid = 0;
    {
        // Held from fork until m_pid is set, so signalTask cannot run in between and miss a child
        // that already exists.
        std::lock_guard lock(m_mutex);
        pid = ::fork();
        // setsid comes first because only a session leader can take a controlling terminal.
        if (pid == 0) {
            ::setsid();
            ::ioctl(slave.fd, TIOCSCTTY, 0);
            ::dup2(devNull.fd, STDIN_FILENO);
            ::dup2(slave.fd, STDOUT_FILENO);
            ::dup2(slave.fd, STDERR_FILENO);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after prctl; a changed parent pid
            // shows it was already gone. Linux ties that signal to the forking thread, which here
            // stays until the child is reaped.
            if (::getppid() != parent)
                ::_exit(127);
            ::close_range(3, ~0U, 0);
            // The signal mask survives execve, so a SIGTERM blocked in this thread would stay
            // blocked in the command and stop() would have no effect.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp);
            // Reached only if execve fails. The text goes to the terminal, so the parent reads it
            // like any other output and logs it.
            static const char message[] = "diskutil: cannot start the wipe tool\n";
            [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(127);
        }
        if (pid > 0)
            m_pid = pid;
    }
    if (pid < 0) {
        logError(QStringLiteral("Free Space Cleaner: Exception: %@"), {QString::fromLocal8Bit(std::strerror(errno))});
        return OPX_Generic::OPX_cannotComplete();
    }
    ::close(slave.fd);
    // Keeps the destructor from closing this number again. The close itself matters too: while
    // this process held the slave end, the master would never report a hang-up.
    slave.fd = -1;
    // Catches a stop made after the earlier check but before m_pid was set, when signalTask had no
    // process to signal.
    if (m_stopRequested.load())
        ::kill(pid, SIGTERM);

    // Read until the terminal hangs up or the command has ended and all it
    // printed is read.
    bool exited = false;
    for (;;) {
        pollfd entry{master.fd, POLLIN, 0};
        // The 200 ms limit lets the loop notice that the command has ended even if another process
        // still holds the terminal. After that the wait is 0, just to drain what is left.
        const int ready = ::poll(&entry, 1, exited ? 0 : 200);
        if (ready < 0 && errno == EINTR)
            continue;
        // Tested before the hang-up, since both can be reported at once while unread output
        // remains.
        if (ready > 0 && (entry.revents & POLLIN)) {
            char buffer[65536];
            const ssize_t got = ::read(master.fd, buffer, sizeof buffer);
            if (got > 0) {
                dataAvailable(QByteArray(buffer, got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break; // EIO: nothing holds the terminal any more
        }
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR)))
            break;
        if (exited)
            break; // ended, and nothing left to read
        siginfo_t info {};
        // WNOWAIT leaves the ended child unreaped, so its pid cannot be reused yet. With WNOHANG,
        // a child still running also returns 0, but with si_pid 0, hence the second test.
        exited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    int status = 0;
    {
        // The pid stays ours (a zombie) until reaped here, so stop and pause
        // never signal a process that reused it.
        std::lock_guard lock(m_mutex);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // From here on signalTask sends nothing.
        m_pid = 0;
    }
    // Follows the shell convention: exit status 3 stays 3, and death by SIGTERM (15) becomes 143.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 0)
        return std::nullopt;
    const QString last = output();
    logError(QStringLiteral("Free Space Cleaner: Termination status: %@. Last output: %@"), {QString::number(code), last});
    // A stop that reaches the command before it could say so still ends as a stop.
    const bool stoppedBySignal = WIFSIGNALED(status) && m_stopRequested.load();
    if (last.contains(QLatin1String("diskutil: interrupted")) || stoppedBySignal)
        return OPX_Generic::OPX_canceled();
    return OPX_Generic::OPX_cannotComplete();
}

void OPXFreeSpaceCleaner::dataAvailable(const QByteArray &data)
{
    const QString chunk = decodeChunk(data);
    {
        std::lock_guard lock(m_mutex);
        m_output = chunk;
    }
    updateWithString(chunk);
}

// A chunk with invalid bytes is dropped whole. The empty text then leaves the percentage as it was
// and sets the time to 0.
QString OPXFreeSpaceCleaner::decodeChunk(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return {};
    return text;
}

void OPXFreeSpaceCleaner::updateWithString(const QString &chunk)
{
    const qint64 percent = percentFromString(chunk);
    if (percent != NSNotFound)
        m_percent.store(percent);
    m_time.store(timeFromString(chunk));
    // The block gets the figures current when it runs, not those of this chunk, so a delayed call
    // reports the newest progress. Once the run has finished the block is null and the call does
    // nothing.
    tw::dispatch::mainAsync([self = shared_from_this()] {
        ProgressBlock progress;
        {
            std::lock_guard lock(self->m_mutex);
            progress = self->m_progressBlock;
        }
        if (progress)
            progress(self->percent(), self->time());
    });
}

// One read may hold several updates, so the last one counts: "45% 46%" gives 46. For "100%" the
// two-digit form fails and the second alternative matches.
qint64 OPXFreeSpaceCleaner::percentFromString(const QString &chunk)
{
    const QStringList matches = lun_componentsMatchedByRegex(chunk, QStringLiteral("\\d{1,2}%|100%"));
    if (matches.isEmpty())
        return NSNotFound;
    QString last = matches.last();
    last.remove(QLatin1Char('%'));
    return last.toLongLong();
}

// Gives seconds: "1:02:03" becomes 3600 + 120 + 3 = 3723. Text without such a time gives 0.
double OPXFreeSpaceCleaner::timeFromString(const QString &chunk)
{
    const QString match = lun_stringByMatching(chunk, QStringLiteral("(\\d{1,3}):([0-5]?\\d):([0-5]?\\d)"));
    if (match.isEmpty())
        return 0;
    const QStringList parts = match.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0;
    return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}

// The lock keeps the pid from being reaped between the test and the kill. sent is false when no
// child is running or the signal could not be delivered. Only the child itself is signalled, not
// its process group.
void OPXFreeSpaceCleaner::signalTask(int signal, bool *sent)
{
    std::lock_guard lock(m_mutex);
    *sent = m_pid > 0 && ::kill(m_pid, signal) == 0;
}

void OPXFreeSpaceCleaner::stop()
{
    // Set before signalling, so that start() sees the request even if there is no child yet.
    m_stopRequested.store(true);
    // A suspended process does not act on SIGTERM until it is continued.
    resume();
    bool sent = false;
    signalTask(SIGTERM, &sent);
}

void OPXFreeSpaceCleaner::pause()
{
    if (m_paused.load())
        return;
    bool sent = false;
    signalTask(SIGSTOP, &sent);
    // Marked as paused only if the signal went out, so a pause with no child running just logs an
    // error.
    if (sent)
        m_paused.store(true);
    else
        logError(QStringLiteral("Free Space Cleaner: Unable to suspend the task"));
}

void OPXFreeSpaceCleaner::resume()
{
    if (!m_paused.load())
        return;
    bool sent = false;
    signalTask(SIGCONT, &sent);
    // If SIGCONT could not be sent, the paused mark stays and resume can be tried again.
    if (sent)
        m_paused.store(false);
    else
        logError(QStringLiteral("Free Space Cleaner: Unable to resume the task"));
}
