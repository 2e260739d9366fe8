// Start to first window: starts the application and a bare Qt main window in
// turns, offscreen on a fresh temporary home and system root, each with the
// first-window probe preloaded, and times each from the start of the process
// to its first painted window. Prints the medians and their ratio
// (application over bare window; lower is better), and the median resident
// size of each at its first window.
//
// usage: bench_startup [rounds]
// Run it under a private session bus (dbus-run-session), as the application
// would have one. Whatever the application started during a run (found by a
// marker in its environment) is ended before the next run.

#include "bench/BenchSupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kMarker = "TIDEWELL_STARTUP_BENCH=";

// Processes other than this one whose environment carries the run's marker.
std::vector<pid_t> markedProcesses(const QByteArray &marker)
{
    std::vector<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(marker))
            found.push_back(pid);
    }
    return found;
}

void endMarkedProcesses(const QByteArray &marker)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::vector<pid_t> left = markedProcesses(marker);
        if (left.empty())
            return;
        for (pid_t pid : left)
            ::kill(pid, attempt < 10 ? SIGTERM : SIGKILL);
        QThread::msleep(100);
    }
}

// Seconds from the start of the program to its first window; -1 on failure.
double timeFirstWindow(const QString &program, const QString &probe, double *resident = nullptr)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return -1;
    const QString base = dir.path();
    for (const char *folder : {"home", "root", "tmp"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(base + QStringLiteral("/tmp"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray marker = kMarker + QFile::encodeName(base);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
    environment.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/home/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/home/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/home/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), probe);
    environment.insert(QString::fromLatin1(kMarker.chopped(1)), QFile::decodeName(marker.mid(kMarker.size())));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    const bool finished = process.waitForFinished(60000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!finished)
        process.kill(), process.waitForFinished(5000);
    endMarkedProcesses(marker);
    const QByteArray output = process.readAllStandardOutput();
    const qsizetype line = output.indexOf("first-window");
    if (resident && line >= 0)
        *resident = output.mid(line + 12).trimmed().split('\n').value(0).toDouble() / 1024.0;
    if (!finished || line < 0) {
        std::fprintf(stderr, "%s showed no window: %s\n", qPrintable(program),
                     process.readAllStandardError().right(2000).constData());
        return -1;
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? std::max(args.at(1).toInt(), 1) : 11;
    const QString probe = QStringLiteral(PROBE_PATH);
    const QString tidewell = QStringLiteral(TIDEWELL_APP_PATH);
    const QString bare = QStringLiteral(BARE_WINDOW_PATH);

    std::vector<double> ours, peer, oursResident, peerResident;
    // One unmeasured start each warms the caches.
    if (timeFirstWindow(tidewell, probe) < 0 || timeFirstWindow(bare, probe) < 0)
        return 1;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool oursTurn = (round + side) % 2 == 0;
            double resident = 0;
            const double seconds = timeFirstWindow(oursTurn ? tidewell : bare, probe, &resident);
            if (seconds < 0)
                return 1;
            (oursTurn ? ours : peer).push_back(seconds);
            (oursTurn ? oursResident : peerResident).push_back(resident);
        }
    }
    std::printf("%d rounds (median), offscreen\n", rounds);
    std::printf("Tidewell, start to first window:    %8.3f s\n", median(ours));
    std::printf("bare Qt main window:                %8.3f s\n", median(peer));
    std::printf("ratio Tidewell / bare window:       %8.2f (below 1 is faster)\n", median(ours) / median(peer));
    std::printf("resident at the first window:       %8.1f MiB (bare window %.1f MiB)\n", median(oursResident),
                median(peerResident));
    return 0;
}
