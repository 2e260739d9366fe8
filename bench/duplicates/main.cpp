// Times the duplicates search (walk, size groups, sample digests, whole-content
// comparison) against `jdupes -r` and `fdupes -r` on the same tree, warm cache: each side runs as a process of its own (ours is this
// program with --search), in turns, and the median wall time and peak
// resident size of the rounds are printed. Then checks that every group found
// is one of the groups jdupes finds (0 false groups) and how many of its
// groups were found.
//
// usage: bench_duplicates [files] [rounds] [base folder]   a generated tree
//        bench_duplicates --folder <path> [rounds]          any folder
//        bench_duplicates --groups <path>                   print the groups
//        bench_duplicates --search <path>                   search, print the count
//        bench_duplicates --make <path> [files]             build a tree to keep
// The generated tree holds sets of 2–4 equal files, copies that differ only in
// the middle, files that share a size but not their contents, unique files and
// hard links of unique files; no hidden files or project markers, every file
// above the 1,000-byte minimum. With --groups each group is a line of paths
// separated by tabs (paths sorted, lines sorted), so that another tool's
// groups can be compared line by line. A peer that is not installed is left
// out (jdupes is needed for the check).

#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
        *sizeGroups = operation->numberOfSizeGroups();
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

int searchOnly(const QString &folder)
{
    auto operation = std::make_shared<QVDuplicatesFindOperation>(searchSettings(), QStringLiteral("/nonexistent"));
    operation->setSearchURL(QUrl::fromLocalFile(folder));
    operation->start();
    std::printf("%lld groups\n", static_cast<long long>(operation->foundedDuplicates().size()));
    return 0;
}

struct ProcessRun {
    double ms = 0;
    double peakMiB = 0; // peak resident size (VmHWM) of the program itself
};

// The VmHWM line of /proc/<pid>/status, in MiB; 0 when it cannot be read.
double peakResidentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs the program to its end with its output thrown away; its wall time and
// peak resident size. The size is read as the program ends (stopped there by
// PTRACE_O_TRACEEXIT, its memory still mapped): the rusage of a child that
// was forked or spawned counts the parent's pages it started with.
ProcessRun runMeasured(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &value : storage)
        argv.push_back(value.data());
    argv.push_back(nullptr);

    ProcessRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0); // the SIGSTOP before exec
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int signal = 0;
        if (WIFSTOPPED(status)) {
            if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
                run.peakMiB = peakResidentMiB(pid);
            else if (WSTOPSIG(status) != SIGTRAP)
                signal = WSTOPSIG(status); // not ours: pass it on
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
    }
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    return run;
}

struct Race {
    ProcessRun ours;
    ProcessRun peer;
};

// One warm-up each, then `rounds` rounds in turns (peer first); the medians.
Race raceProcesses(int rounds, const QString &folder, const QString &peer, const QStringList &peerArguments)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArguments{QStringLiteral("--search"), folder};
    runMeasured(peer, peerArguments);
    runMeasured(self, ourArguments);
    std::vector<double> ourTimes, peerTimes, ourPeaks, peerPeaks;
    for (int i = 0; i < rounds; ++i) {
        const ProcessRun theirs = runMeasured(peer, peerArguments);
        const ProcessRun mine = runMeasured(self, ourArguments);
        peerTimes.push_back(theirs.ms);
        peerPeaks.push_back(theirs.peakMiB);
        ourTimes.push_back(mine.ms);
        ourPeaks.push_back(mine.peakMiB);
    }
    return {{median(ourTimes), median(ourPeaks)}, {median(peerTimes), median(peerPeaks)}};
}

int race(const QString &folder, int rounds)
{
    const QString jdupes = findTool(QStringLiteral("jdupes"));
    if (jdupes.isEmpty())
        return 1;
    const QString fdupes = findTool(QStringLiteral("fdupes"));

    struct Peer {
        const char *label;
        QString program;
        QStringList arguments;
    };
    const std::vector<Peer> peers{
        {"jdupes -r", jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}},
        {"fdupes -r", fdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}},
    };
    std::printf("%d rounds in turns, medians; each side a process of its own\n", rounds);
    for (const Peer &peer : peers) {
        if (peer.program.isEmpty())
            continue;
        const Race result = raceProcesses(rounds, folder, peer.program, peer.arguments);
        std::printf("duplicates search: %9.1f ms %7.1f MiB   %-13s %9.1f ms %7.1f MiB   time ratio %.2f, memory ratio %.2f\n",
                    result.ours.ms, result.ours.peakMiB, peer.label, result.peer.ms, result.peer.peakMiB,
                    result.ours.ms / result.peer.ms, result.ours.peakMiB / result.peer.peakMiB);
        std::fflush(stdout);
    }

    qint64 sizeGroups = 0;
    const QStringList ours = ourGroups(folder, &sizeGroups);
    const QStringList theirs =
        parseBlankLineGroups(runTool(jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), folder}));
    const QSet<QString> theirSet(theirs.begin(), theirs.end());
    const QSet<QString> ourSet(ours.begin(), ours.end());
    const qsizetype falseGroups = (ourSet - theirSet).size();
    const qsizetype missed = (theirSet - ourSet).size();
    std::printf("size groups: %lld, groups: ours %lld, jdupes %lld; not in jdupes's (false): %lld, jdupes's not found: %lld\n",
                static_cast<long long>(sizeGroups), static_cast<long long>(ours.size()),
                static_cast<long long>(theirs.size()), static_cast<long long>(falseGroups),
                static_cast<long long>(missed));
    std::printf("(ratios below 1 are faster or smaller)\n");
    return falseGroups == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    LUNProgress::currentProgress(); // as the application does at start-up
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--groups"))
        return printGroups(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--search"))
        return searchOnly(args.at(2));
    if (args.size() > 2 && args.at(1) == QLatin1String("--make")) {
        makeFolder(args.at(2));
        buildTree(args.at(2), args.size() > 3 ? std::max(args.at(3).toInt(), 10) : 200000);
        return 0;
    }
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
