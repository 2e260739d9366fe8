#pragma once
// What the benchmarks share: finding the peer tool, a temporary folder for
// the generated tree, writing the sample files, running the peer, the median
// of several alternating rounds and the machine's load when a run starts.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>

namespace tw::bench {

// The tool's path; empty (and a message on standard error) when it is not installed.
inline QString findTool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        std::fprintf(stderr, "%s not found\n", qPrintable(name));
    return path;
}

// A fresh folder under `base` (removed when it goes); nullptr, with a
// message, when it cannot be made.
inline std::unique_ptr<QTemporaryDir> makeWorkFolder(const QString &base, const QString &prefix)
{
    auto dir = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!dir->isValid()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(base));
        return nullptr;
    }
    return dir;
}

inline void makeFolder(const QString &path)
{
    ::mkdir(QFile::encodeName(path).constData(), 0755);
}

// A file holding the first `size` bytes of `data`; failures are ignored, the
// tree only has to be large.
inline void writeSampleFile(const QString &path, const QByteArray &data, qsizetype size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, data.constData(), size_t(std::min(size, data.size())));
    (void)written;
    ::close(fd);
}

// Folders of up to 100 entries, three levels deep, with a hard link and a
// symbolic link every few hundred files.
inline qint64 buildSampleTree(const QString &root, qint64 entries)
{
    qint64 made = 0;
    const QByteArray data(4096, 'x');
    for (int top = 0; made < entries; ++top) {
        const QString a = root + QStringLiteral("/d%1").arg(top);
        makeFolder(a);
        ++made;
        for (int mid = 0; mid < 20 && made < entries; ++mid) {
            const QString b = a + QStringLiteral("/m%1").arg(mid);
            makeFolder(b);
            ++made;
            for (int leaf = 0; leaf < 100 && made < entries; ++leaf, ++made) {
                const QString path = b + QStringLiteral("/f%1.dat").arg(leaf);
                if (leaf % 250 == 7) {
                    ::symlink("f0.dat", QFile::encodeName(path).constData());
                    continue;
                }
                if (leaf % 97 == 5) {
                    ::link(QFile::encodeName(b + QStringLiteral("/f0.dat")).constData(),
                           QFile::encodeName(path).constData());
                    continue;
                }
                writeSampleFile(path, data, (leaf * 37) % data.size());
            }
        }
    }
    return made;
}

// The standard output of a finished run of the program.
inline QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

inline double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The median of the values (the mean of the middle two for an even count);
// 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Prints the load average of the machine (1, 5 and 15 minutes) as the run
// starts: the figures that follow are only as steady as the machine.
inline void printLoadAverage()
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fflush(stdout);
}

struct RoundTimes {
    double ours = 0; // median, ms
    double peer = 0;
};

// Runs both once to warm the cache, then `rounds` times in turns (the peer
// first in each round, so that changes in the machine's load fall on both),
// and answers the median of each.
inline RoundTimes medianOfRounds(int rounds, const std::function<void()> &ours, const std::function<void()> &peer)
{
    peer();
    ours();
    std::vector<double> peerTimes;
    std::vector<double> ourTimes;
    for (int i = 0; i < rounds; ++i) {
        peerTimes.push_back(timeMs(peer));
        ourTimes.push_back(timeMs(ours));
    }
    return {median(ourTimes), median(peerTimes)};
}

} // namespace tw::bench
