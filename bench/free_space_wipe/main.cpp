// Runs the free-space wipe tool at level 0 with a 2 GiB size cap (one pass
// of zeros, flushed) and, in the same folder, `dd if=/dev/zero bs=1M
// count=2048 conv=fdatasync`, in turns for a few rounds, and prints the median
// throughput of each and the tool's as a ratio of dd's.
//
// usage: bench_free_space_wipe [folder] [size MiB] [rounds (3)]
// The folder defaults to the current one; it must be on a real disk with
// room for the size, not tmpfs. Nothing is left in it. On a file system
// mounted with `discard`, giving the space back is a synchronous trim that
// the tool's time includes and dd's does not; the benchmark says so.

#include "Platform/Hardware/Volumes.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <sys/statvfs.h>

namespace {

double timeProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", qPrintable(program), process.exitCode());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList arguments = app.arguments();
    const QString base = arguments.size() > 1 ? arguments[1] : QDir::currentPath();
    const qint64 mebibytes = arguments.size() > 2 ? arguments[2].toLongLong() : 2048;
    const int rounds = arguments.size() > 3 ? std::max(arguments[3].toInt(), 1) : 3;
    const qint64 bytes = mebibytes << 20;

    struct statvfs space {};
    if (::statvfs(QFile::encodeName(base).constData(), &space) != 0
        || quint64(space.f_bavail) * space.f_frsize < quint64(bytes) + (256ull << 20)) {
        std::fprintf(stderr, "%s needs %lld MiB free and some room to spare\n", qPrintable(base), mebibytes);
        return 1;
    }
    const QString dd = tw::bench::findTool(QStringLiteral("dd"));
    const auto folder = tw::bench::makeWorkFolder(base, QStringLiteral("free-space-wipe"));
    if (dd.isEmpty() || !folder)
        return 1;

    QProcessEnvironment capped;
    capped.insert(QStringLiteral("TIDEWELL_WIPE_SIZE_CAP"), QString::number(bytes));
    const QString out = folder->path() + QStringLiteral("/dd.out");
    // Median of the rounds, the two taking turns to go first: the file system
    // still returns the previous run's blocks while the next one starts.
    // The tool's time includes giving the space back (its fill file goes
    // when it ends); dd's file is removed after its clock stops, so dd is
    // also shown with the removal counted.
    std::vector<double> tools, peers, peersWithRemoval;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((round + side) % 2 == 0) {
                const double seconds = timeProcess(QStringLiteral(TIDEWELL_WIPE_TOOL),
                                                   {QStringLiteral("secureErase"), QStringLiteral("freespace"),
                                                    QStringLiteral("0"), folder->path()},
                                                   capped);
                if (seconds <= 0)
                    return 1;
                tools.push_back(seconds);
            } else {
                QElapsedTimer timer;
                timer.start();
                const double seconds = timeProcess(dd,
                                                   {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + out,
                                                    QStringLiteral("bs=1M"), QStringLiteral("count=%1").arg(mebibytes),
                                                    QStringLiteral("conv=fdatasync")},
                                                   QProcessEnvironment::systemEnvironment());
                QFile::remove(out);
                const double withRemoval = double(timer.nsecsElapsed()) / 1e9;
                if (seconds <= 0)
                    return 1;
                peers.push_back(seconds);
                peersWithRemoval.push_back(withRemoval);
            }
        }
    }
    const double tool = tw::bench::median(tools);
    const double peer = tw::bench::median(peers);
    const double peerWithRemoval = tw::bench::median(peersWithRemoval);
    const double mib = double(mebibytes);
    std::printf("%d rounds (median of each)\n", rounds);
    std::printf("wipefreespace level 0:       %.1f MiB/s (%.2f s)\n", mib / tool, tool);
    std::printf("dd conv=fdatasync:           %.1f MiB/s (%.2f s)\n", mib / peer, peer);
    std::printf("dd, then its file removed:   %.1f MiB/s (%.2f s)\n", mib / peerWithRemoval, peerWithRemoval);
    std::printf("throughput ratio (wipefreespace / dd): %.2fx; with dd's removal: %.2fx\n", peer / tool,
                peerWithRemoval / tool);
    if (const auto mount = tw::mountForPath(folder->path()); mount && mount->options.contains(QStringLiteral("discard")))
        std::printf("note: the file system is mounted with discard: freeing the fill file trims it at once,\n"
                    "      which the tool's time includes and dd's does not (see the removal figure)\n");
    return 0;
}
