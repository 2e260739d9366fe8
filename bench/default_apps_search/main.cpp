// Runs the Default Apps search (the disk walker, the bundles' document types,
// the batches to the main thread) over a generated tree and, in the same run
// and with a warm cache, `find` listing the same bundles; prints the median
// time of each and their ratio (below 1: faster).
//
// usage: bench_default_apps_search [entries] [bundles] [rounds] [base folder]

#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/PropertyList.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace tw::bench;

// The search's delegate for one round: found sums the objects over all batches, and ended is what
// runSearch's wait loop watches. The fields are plain, not atomic, which relies on both callbacks
// running on the main thread.
struct Counter : OPXDefaultAppSearchProtocol {
    void defaultAppDidFindApp(const QList<QVDefaultAppObject> &objects) override { found += objects.size(); }
    void defaultApplicationsDidEndSearching() override { ended = true; }
    qint64 found = 0;
    bool ended = false;
};

// Folders of 50 files each, three levels deep, a hidden folder now and then,
// and the bundles spread among them.
void buildTree(const QString &root, int entries, int bundles)
{
    const QByteArray data(64, 'x');
    int made = 0;
    int folder = 0;
    // Spacing of the bundles, in folders. The defaults give 500000 / 51 / 200 = 49, so folders 0,
    // 49, 98 and so on get one. The inner max prevents a division by zero when no bundles are
    // asked for, the outer one keeps the modulus below from being zero.
    const int every = std::max(1, entries / 51 / std::max(bundles, 1));
    int bundle = 0;
    while (made < entries) {
        // Folder 4567 becomes d11/e8/f4567: 20 leaves to an e folder, 20 e folders to a d folder.
        // The leaf keeps the full number, so no path repeats.
        const QString dir = root + QStringLiteral("/d%1/e%2/f%3").arg(folder / 400).arg(folder / 20 % 20).arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < 50 && made < entries; ++i, ++made)
            writeSampleFile(dir + QStringLiteral("/file%1.txt").arg(i), data, data.size());
        // Gives find's pruning of hidden names something to skip, from folder 0 on; the folder and
        // its file count as two entries.
        if (folder % 97 == 0) {
            makeFolder(dir + QStringLiteral("/.hidden"));
            writeSampleFile(dir + QStringLiteral("/.hidden/x"), data, data.size());
            made += 2;
        }
        if (bundle < bundles && folder % every == 0) {
            const QString app = dir + QStringLiteral("/App%1.app/Contents").arg(bundle);
            QDir().mkpath(app + QStringLiteral("/MacOS"));
            // Bundle 57 declares ext7 and jpg: the first extension cycles through 50 values, while
            // jpg is claimed by every bundle.
            const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.app%1").arg(bundle)},
                                   {QStringLiteral("CFBundleDocumentTypes"),
                                    QVariantList{QVariantMap{{QStringLiteral("CFBundleTypeExtensions"),
                                                              QVariantList{QStringLiteral("ext%1").arg(bundle % 50),
                                                                           QStringLiteral("jpg")}}}}}};
            tw::writePropertyListFile(app + QStringLiteral("/Info.plist"), info, tw::PropertyListFormat::Xml);
            // The .app folder, Contents, MacOS and Info.plist.
            made += 4;
            ++bundle;
        }
        ++folder;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    // Text that is not a number parses as 0 and is raised to the minimum, not replaced by the
    // default.
    const int entries = args.size() > 1 ? std::max(args.at(1).toInt(), 1) : 500000;
    const int bundles = args.size() > 2 ? std::max(args.at(2).toInt(), 0) : 200;
    const int rounds = args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 3;
    const QString base = args.size() > 4 ? args.at(4) : QDir::tempPath();

    const QString find = findTool(QStringLiteral("find"));
    if (find.isEmpty())
        return 1;
    const auto dir = makeWorkFolder(base, QStringLiteral("default-apps-bench"));
    if (!dir)
        return 1;
    const QString root = dir->path() + QStringLiteral("/root");
    std::printf("building %d entries with %d bundles under %s …\n", entries, bundles, qPrintable(root));
    buildTree(root, entries, bundles);
    // Only the tree: no desktop entries of the machine.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path() + QStringLiteral("/none")));
    // The folder "none" is never created, and both variables are set before the first search
    // starts.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir->path() + QStringLiteral("/none")));

    tw::OperationQueue queue;
    Counter counter;
    const auto runSearch = [&] {
        // Without the reset, ended would still be true from the round before and the wait would
        // stop at once, and found would add up over the rounds.
        counter = Counter();
        auto search = OPXDefaultAppEnumeratorSearch::searchOperationWithQueue(&queue);
        search->setDelegate(&counter);
        search->setSearchAlgorithmClass(&OPXApplicationsSearchEngine::searchEngineWithURL);
        search->searchInScope(root);
        // The callbacks arrive through this thread's event loop, so it has to be run here for
        // ended to change.
        while (!counter.ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    QByteArray findOutput;
    const RoundTimes times = medianOfRounds(rounds, runSearch, [&] {
        // A hidden name satisfies the left side of -o and is pruned unprinted; otherwise a *.app
        // is printed and not descended into, giving one line per bundle. The starting folder is
        // tested too, so its name must not begin with a dot.
        findOutput = runTool(find, {root, QStringLiteral("-name"), QStringLiteral(".*"), QStringLiteral("-prune"),
                                    QStringLiteral("-o"), QStringLiteral("-name"), QStringLiteral("*.app"),
                                    QStringLiteral("-print"), QStringLiteral("-prune")});
    });
    // Both figures come from the last round, as each run overwrites them.
    std::printf("objects reported: %lld, bundles found by find: %lld, rounds: %d\n",
                static_cast<long long>(counter.found), static_cast<long long>(findOutput.count('\n')), rounds);
    std::printf("default apps search: %10.1f ms\n", times.ours);
    std::printf("find:                %10.1f ms\n", times.peer);
    std::printf("ratio search / find: %.2f (below 1 is faster)\n", times.ours / times.peer);
    return 0;
}
