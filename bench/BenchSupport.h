#pragma once
// What the benchmarks that race a scan against `du -sb` share: finding the
// peer tool, a temporary folder for the generated tree, writing the sample
// files, running the peer and timing the best of several rounds.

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

struct BestTimes {
    double ours = 1e18;
    double peer = 1e18;
};

// Runs both once to warm the cache, then `rounds` times each, peer first.
inline BestTimes bestOfRounds(int rounds, const std::function<void()> &ours, const std::function<void()> &peer)
{
    peer();
    ours();
    BestTimes best;
    for (int i = 0; i < rounds; ++i) {
        best.peer = std::min(best.peer, timeMs(peer));
        best.ours = std::min(best.ours, timeMs(ours));
    }
    return best;
}

} // namespace tw::bench
