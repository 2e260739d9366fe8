// Counts the application bundles of a generated Applications tree the way
// the Status screen's applications summary does and, in the same run and
// with a warm cache, lists them with `find`; prints the median time of each
// and their ratio (below 1: faster).
//
// usage: bench_applications_summary [entries] [bundles] [rounds] [base folder]

#include "Classes/Plugins/Status/QVDetermineApplicationsSummaryInfoOperation.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace tw::bench;

// Nested folders of plain files, and bundles spread among them, each with a
// Contents folder of its own (executable, resources, a framework).
int buildTree(const QString &root, int entries, int bundles)
{
    const QByteArray data(64, 'x');
    int made = 0;
    int folder = 0;
    int bundle = 0;
    const int perBundle = 9;
    const int filesPerFolder = 40;
    const int every = std::max(1, (entries - bundles * perBundle) / (filesPerFolder + 1) / std::max(bundles, 1));
    while (made < entries) {
        const QString dir = root + QStringLiteral("/Group%1/Sub%2/Leaf%3").arg(folder / 200).arg(folder / 10 % 20).arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < filesPerFolder && made < entries; ++i, ++made)
            writeSampleFile(dir + QStringLiteral("/file%1.dat").arg(i), data, data.size());
        if (bundle < bundles && folder % every == 0) {
            const QString app = dir + QStringLiteral("/App%1.app/Contents").arg(bundle);
            QDir().mkpath(app + QStringLiteral("/MacOS"));
            QDir().mkpath(app + QStringLiteral("/Resources/en.lproj"));
            QDir().mkpath(app + QStringLiteral("/Frameworks/Kit.framework"));
            writeSampleFile(app + QStringLiteral("/Info.plist"), data, data.size());
            writeSampleFile(app + QStringLiteral("/MacOS/App"), data, data.size());
            writeSampleFile(app + QStringLiteral("/Resources/en.lproj/Localizable.strings"), data, data.size());
            made += perBundle;
            ++bundle;
        }
        ++folder;
    }
    // Bundles the walk never reached get a top-level folder of their own.
    for (; bundle < bundles; ++bundle)
        QDir().mkpath(root + QStringLiteral("/Extra/App%1.app/Contents/MacOS").arg(bundle));
    return bundle;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const int entries = args.size() > 1 ? std::max(args.at(1).toInt(), 1) : 100000;
    const int bundles = args.size() > 2 ? std::max(args.at(2).toInt(), 0) : 2000;
    const int rounds = args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 5;
    const QString base = args.size() > 4 ? args.at(4) : QDir::tempPath();

    const QString find = findTool(QStringLiteral("find"));
    if (find.isEmpty())
        return 1;
    const auto dir = makeWorkFolder(base, QStringLiteral("applications-summary-bench"));
    if (!dir)
        return 1;
    const QString root = dir->path() + QStringLiteral("/Applications");
    std::printf("building %d entries with %d bundles under %s …\n", entries, bundles, qPrintable(root));
    buildTree(root, entries, bundles);

    QVDetermineApplicationsSummaryInfoOperation operation(root, QStringLiteral("Tidewell"));
    qsizetype ours = 0;
    QByteArray findOutput;
    const RoundTimes times = medianOfRounds(
        rounds, [&] { ours = operation.getInstalledApplicationsInFolder(root).size(); },
        [&] {
            findOutput = runTool(find, {root, QStringLiteral("-name"), QStringLiteral("*.app"), QStringLiteral("-type"),
                                        QStringLiteral("d"), QStringLiteral("-prune")});
        });
    std::printf("applications counted: %lld, listed by find: %lld, rounds: %d\n", static_cast<long long>(ours),
                static_cast<long long>(findOutput.count('\n')), rounds);
    std::printf("installed count: %10.1f ms\n", times.ours);
    std::printf("find:            %10.1f ms\n", times.peer);
    std::printf("ratio count / find: %.2f (below 1 is faster)\n", times.ours / times.peer);
    return 0;
}
