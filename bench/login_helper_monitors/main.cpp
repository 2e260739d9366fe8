// Two measures of the status-menu helper's monitors, each against its target:
// 1. the Downloads monitor's count (size below the folder and entries in it)
//    over a generated tree, against `du -sb` on the same tree in the same run:
//    the ratio of the median times (lower is better; target at most 1.0);
// 2. the real helper, offscreen on a temporary home with every monitor on,
//    while a writer adds a file to Downloads every 100 ms: its average
//    processor use (from /proc/<pid>/stat) and peak resident size (VmHWM),
//    against under 1 % of one core and under 60 MB.
//
// usage: bench_login_helper_monitors [files] [seconds] [base folder]
// Run it under a private session bus (dbus-run-session). Nothing here fails
// on a time: the figures are printed, with the targets beside them.

#include "LoginHelper/OPXDirectoryMonitor.h"
#include "LoginHelper/OPXDirectorySizeCalculator.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace tw::bench;

// Folders of 100 files each, two levels deep.
qint64 buildDownloads(const QString &downloads, qint64 files)
{
    const QByteArray data(4096, 'd');
    qint64 made = 0;
    for (int top = 0; made < files; ++top) {
        const QString a = downloads + QStringLiteral("/archive%1").arg(top);
        makeFolder(a);
        for (int mid = 0; mid < 20 && made < files; ++mid) {
            const QString b = a + QStringLiteral("/part%1").arg(mid);
            makeFolder(b);
            for (int leaf = 0; leaf < 100 && made < files; ++leaf, ++made)
                writeSampleFile(b + QStringLiteral("/file%1.bin").arg(leaf), data, (leaf * 41) % data.size());
        }
    }
    return made;
}

// utime + stime in clock ticks, and VmHWM in kB, of a running process.
struct Usage {
    quint64 ticks = 0;
    quint64 peakKb = 0;
};

Usage usageOf(qint64 pid)
{
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which ends with the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            usage.ticks = fields[11].toULongLong() + fields[12].toULongLong();
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                usage.peakKb = line.mid(6).trimmed().split(' ').value(0).toULongLong();
        }
    }
    return usage;
}

int measureHelper(const QString &base, int seconds)
{
    const QString home = base + QStringLiteral("/home");
    for (const QString &folder : {home + QStringLiteral("/Downloads"), home + QStringLiteral("/.local/share/Trash/files"),
                                  home + QStringLiteral("/.local/share/Trash/info"), base + QStringLiteral("/root"),
                                  base + QStringLiteral("/tmp")})
        QDir().mkpath(folder);
    QFile::setPermissions(base + QStringLiteral("/tmp"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TIDEWELL_ROOT"), base + QStringLiteral("/root"));
    environment.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_DOWNLOAD_DIR"), home + QStringLiteral("/Downloads"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(LOGIN_HELPER_PATH), {});
    if (!helper.waitForStarted(10000)) {
        std::fprintf(stderr, "the helper did not start\n");
        return 1;
    }
    // Let it settle: the first readings and counts are start-up, not upkeep.
    QThread::sleep(3);
    const Usage before = usageOf(helper.processId());
    QElapsedTimer timer;
    timer.start();
    const QByteArray data(4096, 'w');
    for (int i = 0; timer.elapsed() < qint64(seconds) * 1000; ++i) {
        writeSampleFile(home + QStringLiteral("/Downloads/new%1.bin").arg(i), data, data.size());
        QThread::msleep(100);
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    const Usage after = usageOf(helper.processId());
    const bool alive = helper.state() == QProcess::Running;
    helper.terminate();
    if (!helper.waitForFinished(10000)) {
        helper.kill();
        helper.waitForFinished(5000);
    }
    if (!alive || after.ticks < before.ticks) {
        std::fprintf(stderr, "the helper ended during the measure\n");
        return 1;
    }
    const double cpuPercent = 100.0 * double(after.ticks - before.ticks) / double(::sysconf(_SC_CLK_TCK)) / elapsed;
    std::printf("helper, %d s with a new Downloads file every 100 ms (every monitor on)\n", seconds);
    std::printf("processor use:      %8.2f %% of one core  (target < 1 %%)\n", cpuPercent);
    std::printf("peak resident size: %8.1f MB            (target < 60 MB)\n", double(after.peakKb) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const qint64 files = args.size() > 1 ? std::max<qint64>(args.at(1).toLongLong(), 1) : 200000;
    const int seconds = args.size() > 2 ? std::max(args.at(2).toInt(), 1) : 60;
    const QString base = args.size() > 3 ? args.at(3) : QDir::tempPath();

    const QString du = findTool(QStringLiteral("du"));
    if (du.isEmpty())
        return 1;
    const auto dir = makeWorkFolder(base, QStringLiteral("login-helper-bench"));
    if (!dir)
        return 1;
    const QString downloads = dir->path() + QStringLiteral("/Downloads");
    makeFolder(downloads);
    std::printf("building %lld files under %s …\n", static_cast<long long>(files), qPrintable(downloads));
    const qint64 made = buildDownloads(downloads, files);

    quint64 size = 0;
    quint64 entries = 0;
    QByteArray duOutput;
    const RoundTimes times = medianOfRounds(
        3,
        [&] {
            size = OPXDirectorySizeCalculator(downloads).calculate();
            entries = OPXDirectoryMonitor::entryCount(downloads);
        },
        [&] { duOutput = runTool(du, {QStringLiteral("-sb"), downloads}); });
    std::printf("files: %lld\n", static_cast<long long>(made));
    std::printf("Downloads count: %10.1f ms  size %llu, %llu entries\n", times.ours,
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(entries));
    std::printf("du -sb:          %10.1f ms  size %s\n", times.peer, duOutput.split('\t').value(0).constData());
    std::printf("ratio count / du: %.2f (below 1 is faster; target at most 1.0)\n", times.ours / times.peer);

    const auto helperDir = makeWorkFolder(base, QStringLiteral("login-helper-run"));
    if (!helperDir)
        return 1;
    return measureHelper(helperDir->path(), seconds);
}
