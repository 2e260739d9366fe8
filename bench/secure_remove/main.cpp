// Overwrites a file with one pass of zeros through the secure-removal engine
// (Simple mode: overwrite, flush, truncate, rename, unlink) and, in the same
// run, with `shred -n 0 -z` (one pass of zeros and a flush), and prints the
// engine's throughput as a ratio of shred's.
//
// usage: bench_secure_remove [folder] [size MiB] [rounds]
// The folder defaults to the current one; it must be on a real disk, not tmpfs.

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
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

double timeEngine(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    LUNSRMWrapper wrapper;
    wrapper.removeItems({path}, 0, {}, {});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (wrapper.error()) {
        std::fprintf(stderr, "engine failed: %s\n", qPrintable(wrapper.error()->localizedDescription));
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args[1] : QDir::currentPath();
    const qint64 mib = args.size() > 2 ? args[2].toLongLong() : 256;
    const int rounds = args.size() > 3 ? args[3].toInt() : 3;
    const qint64 size = mib << 20;
    const QString shred = QStandardPaths::findExecutable(QStringLiteral("shred"));
    if (shred.isEmpty() || mib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_secure_remove [folder] [size MiB] [rounds]; needs shred\n");
        return 2;
    }
    const QString path = folder + QStringLiteral("/bench_secure_remove.data");

    std::vector<double> engine, peer;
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
    }

    const double engineRate = double(mib) / median(engine);
    const double shredRate = double(mib) / median(peer);
    std::printf("file %lld MiB, %d rounds (median)\n", static_cast<long long>(mib), rounds);
    std::printf("engine (Simple, 1 pass): %8.1f MiB/s\n", engineRate);
    std::printf("shred -n 0 -z:           %8.1f MiB/s\n", shredRate);
    std::printf("ratio engine/shred:      %8.2f\n", engineRate / shredRate);
    return 0;
}
