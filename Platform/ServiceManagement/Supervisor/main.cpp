// TidewellSupervisor: keeps one detached daemon running where systemd does
// not manage services (and on a temporary system root in tests).
//
//   TidewellSupervisor [-keepAlive] [-out <file>] [-err <file>] -- <program> [arguments...]
//
// Runs the program with standard output and error appended to the given
// files (or /dev/null) and, with -keepAlive, starts it again one second after
// each exit. SIGTERM or SIGINT is passed on to the program, after which the
// supervisor ends. DaemonSupervisor::start() detaches this program from its
// caller and records its process id; it is a program of its own so that the
// process table shows what really runs. Plain POSIX, single-threaded.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stopRequested = 0;
volatile pid_t g_childPid = 0;

void forwardStop(int)
{
    g_stopRequested = 1;
    if (g_childPid > 0)
        kill(g_childPid, SIGTERM);
}

void redirect(int target, const char *path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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

int usage()
{
    std::fprintf(stderr, "usage: TidewellSupervisor [-keepAlive] [-out file] [-err file] -- program [arguments...]\n");
    return 64;
}

} // namespace

int main(int argc, char *argv[])
{
    bool keepAlive = false;
    const char *out = "/dev/null";
    const char *err = "/dev/null";
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (std::strcmp(argv[first], "-keepAlive") == 0)
            keepAlive = true;
        else if (std::strcmp(argv[first], "-out") == 0 && first + 1 < argc)
            out = argv[++first];
        else if (std::strcmp(argv[first], "-err") == 0 && first + 1 < argc)
            err = argv[++first];
        else
            return usage();
    }
    if (first >= argc || argv[first][0] != '/')
        return usage();
    char **program = argv + first;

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
        // A stop that arrives between the fork and the record of the child's
        // id waits until the id is known, so it always reaches the program.
        sigprocmask(SIG_BLOCK, &terminate, &previous);
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_DFL);
            signal(SIGINT, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            redirect(STDOUT_FILENO, out);
            redirect(STDERR_FILENO, err);
            execv(program[0], program);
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
    return 0;
}
