// Sizes the entries of a generated Caches folder with the caches scan (the
// list operation with its 1 s freeze and 4 ms per-item pause switched off)
// and, in the same run and with a warm cache, with one `du -sb` over every
// entry; prints the median time of each and their ratio (below 1: faster).
//
// usage: bench_quick_cleanup_scan [files] [folders] [rounds] [base folder]
// du counts each folder's own size and the scan does not, so the sums differ
// by the folders' sizes; the bench prints both.

#include "Classes/Plugins/QuickCleanup/Operations/OPXCacheCleanupOperation.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

using namespace tw::bench;

class Collector : public OPXQuickCleanupOperationDelegate {
public:
    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item) override
    {
        ++count;
        total += item->size();
    }
    qint64 count = 0;
    quint64 total = 0;
};

// `folders` entries, the files spread evenly; every fourth entry keeps its
// files one level further down.
void buildCaches(const QString &caches, int files, int folders)
{
    const QByteArray data(8192, 'c');
    QDir().mkpath(caches);
    for (int f = 0; f < folders; ++f) {
        QString folder = caches + QStringLiteral("/com.example.app%1").arg(f);
        makeFolder(folder);
        if (f % 4 == 0) {
            folder += QStringLiteral("/Cache.db-wal");
            makeFolder(folder);
        }
        const int count = files / folders + (f < files % folders ? 1 : 0);
        for (int i = 0; i < count; ++i)
            writeSampleFile(folder + QStringLiteral("/blob%1").arg(i), data, (i * 131 + f) % data.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? std::max(args.at(1).toInt(), 1) : 100000;
    const int folders = args.size() > 2 ? std::max(args.at(2).toInt(), 1) : 2000;
    const int rounds = args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 5;
    const QString base = args.size() > 4 ? args.at(4) : QDir::tempPath();

    const QString du = findTool(QStringLiteral("du"));
    if (du.isEmpty())
        return 1;
    const auto dir = makeWorkFolder(base, QStringLiteral("quick-cleanup-bench"));
    if (!dir)
        return 1;
    const QString caches = dir->path() + QStringLiteral("/Library/Caches");
    std::printf("building %d files in %d folders under %s …\n", files, folders, qPrintable(caches));
    buildCaches(caches, files, folders);

    OPXQuickCleanupOperation::setPacingEnabled(false);
    Collector collector;
    const auto runScan = [&] {
        collector = Collector();
        auto operation = std::make_shared<OPXCacheCleanupOperation>(QList<QUrl>{QUrl::fromLocalFile(caches)});
        operation->setDelegate(&collector);
        operation->setProgress(LUNProgress::progress());
        operation->start();
        QCoreApplication::processEvents();
    };

    QStringList entries;
    for (const QString &name : QDir(caches).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        entries.append(caches + QLatin1Char('/') + name);
    QByteArray duOutput;
    const RoundTimes times =
        medianOfRounds(rounds, runScan, [&] { duOutput = runTool(du, QStringList{QStringLiteral("-sb")} + entries); });
    quint64 duTotal = 0;
    qint64 duLines = 0;
    for (const QByteArray &line : duOutput.split('\n')) {
        if (line.isEmpty())
            continue;
        duTotal += line.split('\t').value(0).toULongLong();
        ++duLines;
    }
    std::printf("entries: %lld (du: %lld), rounds: %d\n", static_cast<long long>(collector.count),
                static_cast<long long>(duLines), rounds);
    std::printf("caches scan: %10.1f ms  sum %llu\n", times.ours, static_cast<unsigned long long>(collector.total));
    std::printf("du -sb:      %10.1f ms  sum %llu (folders' own sizes included)\n", times.peer,
                static_cast<unsigned long long>(duTotal));
    std::printf("ratio caches scan / du: %.2f (below 1 is faster)\n", times.ours / times.peer);
    return 0;
}
