// Times Disk Usage's scan of a folder, from the start of the scan to its end
// (the tool's own queue of four listings, its tree and its completion test),
// and in the same run, with a warm cache, `gdu` (non-interactive) and
// `du -sb` over the same folder; prints the median time of each and both
// ratios (below 1: faster than the peer). The last line is the root's total
// in bytes, to compare with `du -sb --apparent-size` (which, like the scan,
// counts a file with several hard links once); the line before it gives the
// time and memory of the scan's listing of the whole folder, made from its
// tree as a removal of it would carry it.
//
// usage: bench_disk_usage [folder] [rounds] [entries]
// Without a folder a tree of [entries] (500,000) entries is generated in a
// temporary folder and removed at the end. gdu comes from Debian's `gdu`
// package; without it only du is raced. The run uses a temporary home, so
// the tool's settings never touch the user's.

#include "bench/BenchSupport.h"

#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"
#include "Platform/Foundation/FolderListing.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace tw::bench;

// One scan of the tool, from scanDirectory to the end of the scan.
quint64 scanWithTool(QVDiskUsagePlugin &tool, const QString &folder)
{
    QEventLoop loop;
    bool started = false;
    const auto connection = QObject::connect(&tool, &OPXPluginViewController::scanningChanged, &loop,
                                             [&](bool scanning) {
        if (scanning)
            started = true;
        else if (started)
            loop.quit();
    });
    tool.scanDirectory(folder);
    loop.exec();
    QObject::disconnect(connection);
    return tool.rootNode() ? tool.rootNode()->size() : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const int rounds = args.size() > 2 ? std::max(args.at(2).toInt(), 1) : 3;
    const qint64 entries = args.size() > 3 ? std::max<qint64>(args.at(3).toLongLong(), 1) : 500000;

    const QString du = findTool(QStringLiteral("du"));
    if (du.isEmpty())
        return 1;
    const QString gdu = findTool(QStringLiteral("gdu"));

    std::unique_ptr<QTemporaryDir> generated;
    QString folder;
    if (args.size() > 1 && !args.at(1).isEmpty()) {
        folder = QDir(args.at(1)).absolutePath();
    } else {
        generated = makeWorkFolder(QDir::tempPath(), QStringLiteral("disk-usage-bench"));
        if (!generated)
            return 1;
        folder = generated->path();
        std::printf("building %lld entries under %s …\n", static_cast<long long>(entries), qPrintable(folder));
        buildSampleTree(folder, entries);
    }

    tw::UserDefaults defaults(QStringLiteral("bench.diskusage"));
    QVPellamyPreferencesController preferences(defaults);
    QVDiskUsagePlugin::setPreferencesController(&preferences);
    QVDiskUsagePlugin::setSelectionQuery([] { return false; }); // no browser reloads while timing
    quint64 total = 0;
    {
        QVDiskUsagePlugin tool;
        QByteArray duOutput;
        const RoundTimes againstDu = medianOfRounds(
            rounds, [&] { total = scanWithTool(tool, folder); },
            [&] { duOutput = runTool(du, {QStringLiteral("-sb"), folder}); });
        std::printf("rounds: %d\n", rounds);
        std::printf("Disk Usage scan: %10.1f ms\n", againstDu.ours);
        std::printf("du -sb:          %10.1f ms  sum %s\n", againstDu.peer, duOutput.split('\t').value(0).constData());
        std::printf("ratio scan / du: %.2f (below 1 is faster)\n", againstDu.ours / againstDu.peer);
        if (!gdu.isEmpty()) {
            const RoundTimes againstGdu = medianOfRounds(
                rounds, [&] { total = scanWithTool(tool, folder); },
                [&] { runTool(gdu, {QStringLiteral("--non-interactive"), QStringLiteral("--no-progress"),
                                    QStringLiteral("--summarize"), folder}); });
            std::printf("gdu -n -p -s:    %10.1f ms\n", againstGdu.peer);
            std::printf("ratio scan / gdu: %.2f (below 1 is faster)\n", againstGdu.ours / againstGdu.peer);
        }
        // What a removal of the whole folder would carry: the scan's listing
        // of it, made from the tree as a planned removal makes it.
        if (const QVDiskUsageFileNode::Ptr root = tool.rootNode()) {
            std::shared_ptr<const tw::FolderListing> listing;
            std::vector<double> times;
            for (int round = 0; round < rounds; ++round) {
                QElapsedTimer timer;
                timer.start();
                listing = root->listingBelow();
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            std::printf("listing from the tree: %lld entries in %.1f ms, %.1f MB held, %.1f MB in the request\n",
                        static_cast<long long>(listing->count()), median(times), double(listing->bytesUsed()) / 1e6,
                        double(listing->toBytes().size()) / 1e6);
        }
    }
    QVDiskUsagePlugin::setSelectionQuery({});
    QVDiskUsagePlugin::setPreferencesController(nullptr);
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}
