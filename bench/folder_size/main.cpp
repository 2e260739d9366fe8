// Sums a generated tree of at least 200,000 entries with lun_folderSize and,
// in the same run and with a warm cache, with `du -sb`, and prints the median
// time of each and their ratio (below 1: faster than du).
//
// usage: bench_folder_size [entries] [rounds] [folder]
// The tree is made in a temporary folder (under [folder] when given) and
// removed at the end. du counts folder sizes and lun_folderSize does not, so
// the two sums differ by the folders' own sizes.

#include "bench/BenchSupport.h"
#include "core/Extensions/LUNURLResource.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tw::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const qint64 entries = args.size() > 1 ? std::max<qint64>(args.at(1).toLongLong(), 1) : 200000;
    const int rounds = args.size() > 2 ? std::max(args.at(2).toInt(), 1) : 5;
    const QString base = args.size() > 3 ? args.at(3) : QDir::tempPath();

    const QString du = findTool(QStringLiteral("du"));
    if (du.isEmpty())
        return 1;
    const auto dir = makeWorkFolder(base, QStringLiteral("folder-size-bench"));
    if (!dir)
        return 1;
    const QString root = dir->path();
    std::printf("building %lld entries under %s …\n", static_cast<long long>(entries), qPrintable(root));
    const qint64 made = buildSampleTree(root, entries);

    quint64 ours = 0;
    QByteArray duOutput;
    const RoundTimes times = medianOfRounds(
        rounds, [&] { ours = lun_folderSize(root); },
        [&] { duOutput = runTool(du, {QStringLiteral("-sb"), root}); });

    std::printf("entries: %lld, rounds: %d\n", static_cast<long long>(made), rounds);
    std::printf("lun_folderSize: %10.1f ms  sum %llu  (%.0f entries/s)\n", times.ours,
                static_cast<unsigned long long>(ours), double(made) / (times.ours / 1000.0));
    std::printf("du -sb:         %10.1f ms  sum %s\n", times.peer, duOutput.split('\t').value(0).constData());
    std::printf("ratio lun_folderSize / du: %.2f (below 1 is faster)\n", times.ours / times.peer);
    return 0;
}
