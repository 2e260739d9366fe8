// Times the duplicates search (walk, size groups, sample digests, whole-content
// comparison) against `jdupes -r` and `rmlint -T df` on the same tree, warm
// cache, best of several rounds, and checks that every group found is one of
// the groups jdupes finds (0 false groups) and how many of its groups were
// found.
//
// usage: bench_duplicates [files] [rounds] [base folder]   a generated tree
//        bench_duplicates --folder <path> [rounds]          any folder
//        bench_duplicates --groups <path>                   print the groups
// The generated tree holds sets of 2–4 equal files, copies that differ only in
// the middle, files that share a size but not their contents, unique files and
// hard links of unique files; no hidden files or project markers, every file
// above the 1,000-byte minimum. With --groups each group is a line of paths
// separated by tabs (paths sorted, lines sorted), so that another tool's
// groups can be compared line by line.

#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

using namespace tw::bench;

QVDuplicatesPreferencesData::Ptr searchSettings()
{
    auto settings = std::make_shared<QVDuplicatesPreferencesData>();
    settings->setMinFileSizeInBytes(1000);
    settings->setListOfFoldersForIgnoringWhilSearchFiles({});
    return settings;
}

// Each group as its sorted paths joined by tabs; the lines sorted.
QStringList ourGroups(const QString &folder, qint64 *sizeGroups = nullptr)
{
    auto operation = std::make_shared<QVDuplicatesFindOperation>(searchSettings(), QStringLiteral("/nonexistent"));
    operation->setSearchURL(QUrl::fromLocalFile(folder));
    operation->start();
    QStringList lines;
    for (const auto &head : operation->foundedDuplicates()) {
        QStringList paths;
        for (const auto &member : head->childObjects())
            paths.append(member->path());
        paths.sort();
        lines.append(paths.join(QLatin1Char('\t')));
    }
    lines.sort();
    if (sizeGroups)
        *sizeGroups = qint64(operation->groupsOfFileSizes().size());
    return lines;
}

// jdupes prints each group as lines of paths followed by an empty line.
QStringList parseBlankLineGroups(const QByteArray &output)
{
    QStringList lines;
    QStringList current;
    const auto flush = [&] {
        if (current.size() >= 2) {
            current.sort();
            lines.append(current.join(QLatin1Char('\t')));
        }
        current.clear();
    };
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            flush();
        else
            current.append(QString::fromUtf8(line));
    }
    flush();
    lines.sort();
    return lines;
}

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray data(size, 0);
    random.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

// About `files` files in folders of 500.
void buildTree(const QString &root, int files)
{
    QRandomGenerator random(20241214);
    int written = 0;
    int folder = 0;
    QString current;
    const auto next = [&]() -> QString {
        if (written % 500 == 0) {
            current = root + QStringLiteral("/d%1").arg(folder++);
            makeFolder(current);
        }
        return current + QStringLiteral("/f%1.bin").arg(written++);
    };
    while (written < files) {
        const int kind = int(random.bounded(100));
        const qsizetype size = 1001 + qsizetype(random.bounded(11000));
        const QByteArray data = randomBytes(random, size);
        if (kind < 30) { // a set of equal files
            const int copies = 2 + int(random.bounded(3));
            for (int i = 0; i < copies; ++i)
                writeSampleFile(next(), data, size);
        } else if (kind < 40) { // copies that differ only in the middle
            QByteArray other = data;
            if (size > 6000)
                other[size / 2] = char(other[size / 2] ^ 0x55);
            else
                other[0] = char(other[0] ^ 0x55);
            writeSampleFile(next(), data, size);
            writeSampleFile(next(), other, size);
        } else if (kind < 45) { // a unique file and a hard link to it
            const QString original = next();
            writeSampleFile(original, data, size);
            const QString link = next();
            ::link(QFile::encodeName(original).constData(), QFile::encodeName(link).constData());
        } else { // unique contents (sizes collide often)
            writeSampleFile(next(), data, size);
        }
    }
}

int printGroups(const QString &folder)
{
    for (const QString &line : ourGroups(folder))
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}

int race(const QString &folder, int rounds)
{
    const QString jdupes = findTool(QStringLiteral("jdupes"));
    const QString rmlint = findTool(QStringLiteral("rmlint"));
    if (jdupes.isEmpty() || rmlint.isEmpty())
        return 1;

    QStringList ours;
    qint64 sizeGroups = 0;
    QByteArray jdupesOutput;
    const BestTimes vsJdupes = bestOfRounds(rounds, [&] { ours = ourGroups(folder, &sizeGroups); },
                                            [&] { jdupesOutput = runTool(jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}); });
    const BestTimes vsRmlint = bestOfRounds(rounds, [&] { ours = ourGroups(folder, &sizeGroups); }, [&] {
        runTool(rmlint, {QStringLiteral("-T"), QStringLiteral("df"), QStringLiteral("-o"), QStringLiteral("fdupes:/dev/null"),
                         folder});
    });

    const QStringList theirs = parseBlankLineGroups(jdupesOutput);
    const QSet<QString> theirSet(theirs.begin(), theirs.end());
    const QSet<QString> ourSet(ours.begin(), ours.end());
    const qsizetype falseGroups = (ourSet - theirSet).size();
    const qsizetype missed = (theirSet - ourSet).size();

    std::printf("size groups: %lld, groups: ours %lld, jdupes %lld; not in jdupes's (false): %lld, jdupes's not found: %lld\n",
                static_cast<long long>(sizeGroups), static_cast<long long>(ours.size()),
                static_cast<long long>(theirs.size()), static_cast<long long>(falseGroups),
                static_cast<long long>(missed));
    std::printf("duplicates search: %10.1f ms   jdupes -r:    %10.1f ms   ratio %.2f\n", vsJdupes.ours, vsJdupes.peer,
                vsJdupes.ours / vsJdupes.peer);
    std::printf("duplicates search: %10.1f ms   rmlint -T df: %10.1f ms   ratio %.2f\n", vsRmlint.ours, vsRmlint.peer,
                vsRmlint.ours / vsRmlint.peer);
    std::printf("(ratios below 1 are faster)\n");
    return falseGroups == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LUNProgress::currentProgress(); // as the application does at start-up
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--groups"))
        return printGroups(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--folder"))
        return race(args.at(2), args.size() > 3 ? std::max(args.at(3).toInt(), 1) : 3);

    const int files = args.size() > 1 ? std::max(args.at(1).toInt(), 10) : 200000;
    const int rounds = args.size() > 2 ? std::max(args.at(2).toInt(), 1) : 3;
    const QString base = args.size() > 3 ? args.at(3) : QDir::tempPath();
    const auto dir = makeWorkFolder(base, QStringLiteral("duplicates-bench"));
    if (!dir)
        return 1;
    std::printf("building %d files under %s …\n", files, qPrintable(dir->path()));
    buildTree(dir->path(), files);
    return race(dir->path(), rounds);
}
