#pragma once
// Runs part of a test in a child process with a mount namespace of its own:
// the mounts it makes (as root) are seen by nothing else on the machine and
// vanish when the child ends. GoogleTest's assertions do not cross the fork,
// so the part reports its failures as text. Or a whole test runs again in a
// child process that has one (rerunInOwnMountNamespace). Header-only.

#include "tests/support/PrivateBusRerun.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {

struct NamespaceRun {
    bool ran = false; // false: no namespace of its own, or its mounts could not be made here
    QString failures; // empty when the part passed
};

// Gives the calling process a mount namespace of its own, in which no mount
// reaches the rest of the machine; false when it cannot have one.
inline bool enterOwnMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether a process of this machine may have a mount namespace of its own
// (asked of a child, which leaves this process's as it is).
inline bool canUseMountNamespaces()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(enterOwnMountNamespace() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the current test again in a child process with a mount namespace of
// its own (`variable` set there, as rerunCurrentTest does); passes when the
// child passed.
inline void rerunInOwnMountNamespace(const char *variable)
{
    Rerun how;
    how.inChild = [] {
        if (!enterOwnMountNamespace())
            ::_exit(97);
    };
    how.timeoutMs = 240000;
    rerunCurrentTest(variable, how);
}

// `part` returns its failures, or nullopt when it cannot make its mounts.
inline NamespaceRun runInOwnMountNamespace(const std::function<std::optional<QStringList>()> &part)
{
    constexpr int kCannotMount = 77;
    int report[2];
    if (::pipe(report) != 0)
        return {true, QStringLiteral("no pipe")};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {true, QStringLiteral("no fork")};
    }
    if (child == 0) {
        ::close(report[0]);
        if (!enterOwnMountNamespace())
            ::_exit(kCannotMount);
        const std::optional<QStringList> failures = part();
        if (!failures)
            ::_exit(kCannotMount);
        const QByteArray text = failures->join(QLatin1Char('\n')).toUtf8();
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = ::write(report[1], text.constData() + done, size_t(text.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(failures->isEmpty() ? 0 : 1);
    }
    ::close(report[1]);
    QByteArray text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof(chunk))) > 0;)
        text.append(chunk, got);
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return {true, QStringLiteral("the child was lost")};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount)
        return {};
    if (!WIFEXITED(status))
        return {true, QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status))};
    if (WEXITSTATUS(status) != 0 && text.isEmpty())
        return {true, QStringLiteral("the child failed without a word")};
    return {true, QString::fromUtf8(text)};
}

// Inside runInOwnMountNamespace: mounts an overlay at `merged` whose two
// layers are memory file systems of their own, mounted at `lower` and `upper`
// (so that, as on a live system, its files report their layer's device, not
// the overlay's); `fill` writes the lower layer first. False when a mount
// cannot be made.
inline bool mountOverlayOfTwoMemoryFileSystems(const QString &lower, const QString &upper, const QString &merged,
                                               const std::function<void(const QString &lower)> &fill)
{
    const QByteArray lowerPath = QFile::encodeName(lower), upperPath = QFile::encodeName(upper);
    if (::mount("tidewell-lower", lowerPath.constData(), "tmpfs", 0, "mode=0755") != 0
        || ::mount("tidewell-upper", upperPath.constData(), "tmpfs", 0, "mode=0755") != 0)
        return false;
    fill(lower);
    if (::mkdir((upperPath + "/layer").constData(), 0755) != 0 || ::mkdir((upperPath + "/work").constData(), 0755) != 0)
        return false;
    const QByteArray options = "lowerdir=" + lowerPath + ",upperdir=" + upperPath + "/layer,workdir=" + upperPath + "/work";
    return ::mount("tidewell-overlay", QFile::encodeName(merged).constData(), "overlay", 0, options.constData()) == 0;
}

} // namespace tw::test
