// Two races, each printed as the engine's time over the peer's (lower is
// better), with the median of alternating rounds:
// 1. one large file overwritten with one pass of zeros through the secure-
//    removal engine (Simple mode: overwrite, flush, truncate, rename, unlink)
//    against `shred -n 0 -z` (one pass of zeros and a flush);
// 2. a folder of many small files removed securely by the engine against
//    `find <folder> -delete` (plain removal, no overwrite).
// The engine gets each path with what a list showed of it, as from the
// Shredder.
//
// usage: bench_secure_remove [folder] [size MiB] [rounds] [small files]
// The folder defaults to the current one; it must be on a real disk, not tmpfs.

#include "bench/BenchSupport.h"
#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

bool createFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(1 << 20, '\xa5');
    bool ok = true;
    for (qint64 left = size; ok && left > 0; left -= chunk.size())
        ok = ::write(fd, chunk.constData(), size_t(std::min<qint64>(left, chunk.size()))) > 0;
    ok = ok && ::fsync(fd) == 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return ok;
}

// As the Shredder sends a path: with what its list showed of it, taken
// once the path is ready (every entry inside is then judged against it).
double timeEngine(const QString &path)
{
    const std::optional<tw::ListedEntry> listed = tw::ListedEntry::observe(path, tw::scanStartNow());
    QElapsedTimer timer;
    timer.start();
    LUNSRMWrapper wrapper;
    if (listed)
        wrapper.setListedEntry(*listed);
    wrapper.removeItems({path}, 0, {}, {});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (wrapper.error()) {
        std::fprintf(stderr, "engine failed: %s\n", qPrintable(wrapper.error()->localizedDescription));
        return -1;
    }
    if (!listed || QFileInfo::exists(path)) {
        std::fprintf(stderr, "engine left %s\n", qPrintable(path));
        return -1;
    }
    return seconds;
}

double timeShred(const QString &shred, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(shred, {QStringLiteral("-n"), QStringLiteral("0"), QStringLiteral("-z"), path});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(path);
    if (status != 0) {
        std::fprintf(stderr, "shred failed with status %d\n", status);
        return -1;
    }
    return seconds;
}

bool createSmallFiles(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray data(4096, '\x5a');
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/small%1").arg(i);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, data.constData(), size_t(data.size())) != data.size()) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    ::sync();
    return true;
}

double timeFindDelete(const QString &find, const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(find, {folder, QStringLiteral("-delete")});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (status != 0) {
        std::fprintf(stderr, "find failed with status %d\n", status);
        return -1;
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tw::bench::printLoadAverage();
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args[1] : QDir::currentPath();
    const qint64 mib = args.size() > 2 ? args[2].toLongLong() : 256;
    const int rounds = args.size() > 3 ? args[3].toInt() : 3;
    const int smallFiles = args.size() > 4 ? args[4].toInt() : 10000;
    const qint64 size = mib << 20;
    const QString shred = QStandardPaths::findExecutable(QStringLiteral("shred"));
    const QString find = QStandardPaths::findExecutable(QStringLiteral("find"));
    if (shred.isEmpty() || find.isEmpty() || mib <= 0 || rounds <= 0 || smallFiles <= 0) {
        std::fprintf(stderr, "usage: bench_secure_remove [folder] [size MiB] [rounds] [small files]; needs shred and find\n");
        return 2;
    }
    const QString path = folder + QStringLiteral("/bench_secure_remove.data");
    const QString smallFolder = folder + QStringLiteral("/bench_secure_remove.small");

    std::vector<double> engine, peer, engineSmall, peerSmall;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that neither side always runs on a warmer disk.
        for (int side = 0; side < 2; ++side) {
            const bool engineTurn = (round + side) % 2 == 0;
            if (!createFile(path, size)) {
                std::perror("create");
                return 1;
            }
            const double seconds = engineTurn ? timeEngine(path) : timeShred(shred, path);
            if (seconds <= 0)
                return 1;
            (engineTurn ? engine : peer).push_back(seconds);
        }
        for (int side = 0; side < 2; ++side) {
            const bool engineTurn = (round + side) % 2 == 0;
            if (!createSmallFiles(smallFolder, smallFiles)) {
                std::perror("create small files");
                return 1;
            }
            const double seconds = engineTurn ? timeEngine(smallFolder) : timeFindDelete(find, smallFolder);
            if (seconds <= 0)
                return 1;
            (engineTurn ? engineSmall : peerSmall).push_back(seconds);
        }
    }

    std::printf("file %lld MiB, %d rounds (median)\n", static_cast<long long>(mib), rounds);
    std::printf("engine (Simple, 1 pass): %8.3f s  %8.1f MiB/s\n", median(engine), double(mib) / median(engine));
    std::printf("shred -n 0 -z:           %8.3f s  %8.1f MiB/s\n", median(peer), double(mib) / median(peer));
    std::printf("ratio engine / shred:    %8.2f (below 1 is faster)\n", median(engine) / median(peer));
    std::printf("%d files of 4 KiB, %d rounds (median)\n", smallFiles, rounds);
    std::printf("engine (Simple, 1 pass): %8.3f s\n", median(engineSmall));
    std::printf("find -delete:            %8.3f s\n", median(peerSmall));
    std::printf("ratio engine / find:     %8.2f (below 1 is faster)\n", median(engineSmall) / median(peerSmall));
    return 0;
}
