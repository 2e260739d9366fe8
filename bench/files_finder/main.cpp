// Runs the Files Finder's metadata query with two presets (movies larger
// than a size, and a name pattern with a size) over a generated home or a
// given folder and, in the same run and with a warm cache, `find` with the
// same predicates (hidden entries pruned, regular files, same size bound and
// name patterns); prints the median time of each and their ratio.
//
// usage: bench_files_finder [--paths] [entries | folder] [rounds]
//   --paths  prints each preset's matched paths instead, sorted, one a line,
//            after a "# <preset>" line, to compare with find's output.
// Movies are told by extension on both sides; the query also treats
// packages as single items and never enters them, which find does not.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Metadata/MetadataQuery.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace tw::bench;

const QStringList kMovieExtensions{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                   QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mpg"),
                                   QStringLiteral("mpeg"), QStringLiteral("webm"), QStringLiteral("wmv")};
constexpr qint64 kSizeBound = 1000;

// A file of `size` bytes that holds no data (sparse).
void writeSizedFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const int result = ::ftruncate(fd, size);
    (void)result;
    ::close(fd);
}

// Folders of 50 files, three levels deep: documents, reports, pictures and
// movies of two sizes, and now and then a hidden folder with matches in it.
void buildHome(const QString &root, int entries)
{
    static const char *const kinds[] = {"file%1.txt", "report%1.pdf", "img%1.jpg", "clip%1.mp4", "film%1.MOV"};
    int made = 0;
    for (int folder = 0; made < entries; ++folder) {
        const QString dir = root + QStringLiteral("/d%1/e%2/f%3").arg(folder / 400).arg(folder / 20 % 20).arg(folder);
        QDir().mkpath(dir);
        made += folder % 20 == 0 ? 3 : 1;
        for (int i = 0; i < 50 && made < entries; ++i, ++made)
            writeSizedFile(dir + QLatin1Char('/') + QString::fromLatin1(kinds[i % 5]).arg(i), i % 3 == 0 ? 5000 : 100);
        if (folder % 97 == 0) {
            makeFolder(dir + QStringLiteral("/.hidden"));
            writeSizedFile(dir + QStringLiteral("/.hidden/clip.mp4"), 5000);
            writeSizedFile(dir + QStringLiteral("/.report.pdf"), 5000);
            made += 3;
        }
    }
}

struct Preset {
    const char *name;
    QString query;
    QStringList findTests; // what follows "-type f" in find's expression
};

QStringList runQuery(const QString &root, const tw::Predicate &predicate)
{
    tw::MetadataQuery query;
    query.setPredicate(predicate);
    query.setSearchScopes({root});
    std::atomic<bool> finished{false};
    QObject owner;
    tw::NotificationCenter::defaultCenter().addObserver(&owner, tw::MetadataQuery::DidFinishGatheringNotification,
                                                        &query, [&](const tw::Notification &) { finished = true; });
    query.start();
    while (!finished.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    query.waitForWorkers();
    QStringList paths;
    for (const auto &result : query.results())
        paths.append(std::static_pointer_cast<tw::MetadataResult>(result)->path);
    return paths;
}

QStringList findArguments(const QString &root, const Preset &preset)
{
    return QStringList{root, QStringLiteral("-name"), QStringLiteral(".*"), QStringLiteral("-prune"), QStringLiteral("-o"),
                       QStringLiteral("-type"), QStringLiteral("f")}
           + preset.findTests + QStringList{QStringLiteral("-print")};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    QStringList args = app.arguments().mid(1);
    const bool printPaths = args.removeAll(QStringLiteral("--paths")) > 0;
    const QString first = args.value(0);
    const bool givenFolder = !first.isEmpty() && QFileInfo(first).isDir();
    const int entries = !givenFolder && !first.isEmpty() ? std::max(first.toInt(), 1) : 500000;
    const int rounds = args.size() > 1 ? std::max(args.at(1).toInt(), 1) : 3;

    const QString find = findTool(QStringLiteral("find"));
    if (find.isEmpty())
        return 1;
    std::unique_ptr<QTemporaryDir> work;
    QString root = QFileInfo(first).absoluteFilePath();
    if (!givenFolder) {
        work = makeWorkFolder(QDir::tempPath(), QStringLiteral("files-finder-bench"));
        if (!work)
            return 1;
        root = work->path() + QStringLiteral("/home");
        std::fprintf(stderr, "building %d entries under %s …\n", entries, qPrintable(root));
        buildHome(root, entries);
    }

    QStringList movieTests{QStringLiteral("(")};
    for (const QString &extension : kMovieExtensions) {
        if (movieTests.size() > 1)
            movieTests << QStringLiteral("-o");
        movieTests << QStringLiteral("-iname") << QStringLiteral("*.") + extension;
    }
    movieTests << QStringLiteral(")") << QStringLiteral("-size") << QStringLiteral("+%1c").arg(kSizeBound);
    const Preset presets[] = {
        {"movies", QStringLiteral("kMDItemContentTypeTree == \"public.movie\" AND kMDItemFSSize > %1").arg(kSizeBound),
         movieTests},
        {"name and size", QStringLiteral("kMDItemFSName LIKE[c] \"report*\" AND kMDItemFSSize > %1").arg(kSizeBound),
         {QStringLiteral("-iname"), QStringLiteral("report*"), QStringLiteral("-size"), QStringLiteral("+%1c").arg(kSizeBound)}},
    };

    for (const Preset &preset : presets) {
        const tw::Predicate predicate = tw::Predicate::fromFormat(preset.query);
        QStringList ours;
        QByteArray theirs;
        if (printPaths) {
            ours = runQuery(root, predicate);
            ours.sort();
            std::printf("# %s\n", preset.name);
            for (const QString &path : std::as_const(ours))
                std::printf("%s\n", qPrintable(path));
            continue;
        }
        const RoundTimes times = medianOfRounds(rounds, [&] { ours = runQuery(root, predicate); },
                                            [&] { theirs = runTool(find, findArguments(root, preset)); });
        std::printf("%s: query %lld matches, find %lld\n", preset.name, static_cast<long long>(ours.size()),
                    static_cast<long long>(theirs.count('\n')));
        std::printf("  query:        %10.1f ms\n", times.ours);
        std::printf("  find:         %10.1f ms\n", times.peer);
        std::printf("  ratio query / find: %.2f (below 1 is faster)\n", times.ours / times.peer);
    }
    return 0;
}
