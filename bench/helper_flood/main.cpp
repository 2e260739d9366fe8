// Root's answer from the real root helper while processes of many other uids
// flood it with connections and keep them open (each uid one process that
// connects without pause, keeping every connection until it runs out of
// descriptors). The helper runs as the tests start it, on a temporary system
// root; each round root opens a fresh connection and sends a cheap request
// (the state of a task that does not exist), and the time until its reply is
// taken. Prints the median and the worst of the rounds.
//
// usage: bench_helper_flood [uids (48)] [rounds (21)] [--own-uids] [--administrators] [--busy <n>] [--helper <program>]
//        bench_helper_flood --stalled <frames> [--sent <bytes>] [--helper <program>]
// Must run as root (the flooders take other uids). By default the flooding
// uids form one subordinate range (/etc/subuid), as one user's uids;
// --own-uids leaves them users of their own. With --administrators each
// flooding uid is an administrator (a user of the sudo group) and the
// flooders run a program inside a root-owned bundle that the helper does not
// serve (a copy of this program), so the helper's filter looks at every file
// of that bundle before it refuses them. The helper alone sees these users
// and ranges: it runs in a mount namespace of its own, with files of the
// benchmark over /etc/subuid, /etc/passwd and /etc/group. --helper times
// another build of the helper (an older one, say) in the same way. --busy
// runs n processes that only spin for as long as the flood lasts, as the
// other work of a shared machine would (a build on every core, say). Nothing
// here fails on a time.
//
// --stalled takes the helper's memory instead: root opens that many
// connections, each sends the length of a frame of the most a request may
// hold (16 MiB) and `--sent` bytes of it (none by default), and then stalls.
// Once the helper has read every byte sent (each connection's send queue
// empty), its resident memory (VmRSS) and peak (VmHWM) are printed beside
// their figures before the first connection, and root's fresh request must
// still be answered. Root's connections are served at once, and their bytes
// count against no user's share, so this is the most unfinished frames
// cost.

#include "bench/BenchSupport.h"
#include "bench/HelperSupport.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"
#include "tests/helper/Flooder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QTimer>

#include <QtEndian>

#include <algorithm>
#include <linux/sockios.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

namespace {

using namespace tw::bench;

constexpr uid_t kFirstFloodingUid = 300000;

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done())
            ::usleep(1000);
    }
    return true;
}

// Root's fresh connection and one request: milliseconds until the reply,
// or a negative figure when none came within a minute.
double timeRootsRequest(const QString &socketPath)
{
    QElapsedTimer timer;
    timer.start();
    LUNXPCServer client(LUNHelperProtocol::kServiceName, false, socketPath);
    bool replied = false, failed = false;
    client.sendMessage(LUNHelperProtocol::requestDictionary(LUNHelperProtocol::kPrivilegedTaskRequestType,
                                                            LUNHelperProtocol::kStateForTaskSelector,
                                                            {QStringLiteral("/x")}),
                       [&](const tw::OptionalError &error, const QVariantMap &) {
                           replied = true;
                           failed = bool(error);
                       });
    if (!waitFor([&] { return replied; }, 60000) || failed)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when unread.
qint64 statusFigure(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The helper's memory under `frames` unfinished frames from root, each its
// length and `sent` bytes; 0 when measured.
int measureStalledFrames(const QString &socketPath, qint64 pid, int frames, qint64 sent)
{
    const qint64 rssBefore = statusFigure(pid, "VmRSS"), peakBefore = statusFigure(pid, "VmHWM");
    QByteArray unfinished(4, Qt::Uninitialized);
    qToBigEndian<quint32>(tw::xpc::kMaximumRequestFrameSize, unfinished.data());
    unfinished += QByteArray(qsizetype(sent), 'u');
    std::vector<int> peers;
    for (int i = 0; i < frames; ++i) {
        const int fd = tw::test::connectRaw(QFile::encodeName(socketPath));
        if (fd < 0) {
            std::fprintf(stderr, "connection %d refused\n", i);
            return 1;
        }
        peers.push_back(fd);
        // Blocks while the helper has not read what came before.
        for (qsizetype offset = 0; offset < unfinished.size();) {
            const ssize_t written = ::write(fd, unfinished.constData() + offset, size_t(unfinished.size() - offset));
            if (written <= 0) {
                std::fprintf(stderr, "connection %d closed after %lld bytes\n", i, static_cast<long long>(offset));
                return 1;
            }
            offset += written;
        }
    }
    // Every byte sent is the helper's once no connection's queue holds any.
    const bool read = waitFor([&] {
        return std::all_of(peers.begin(), peers.end(), [](int fd) {
            int queued = 0;
            return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
        });
    }, 60000);
    const qint64 rssAfter = statusFigure(pid, "VmRSS"), peakAfter = statusFigure(pid, "VmHWM");
    const double answer = timeRootsRequest(socketPath);
    std::printf("%d unfinished frames of %u bytes, %lld bytes of each sent%s\n", frames,
                tw::xpc::kMaximumRequestFrameSize, static_cast<long long>(sent), read ? "" : " (not all read in 60 s)");
    std::printf("helper VmRSS: %lld kB before, %lld kB with the frames (+%lld kB)\n", static_cast<long long>(rssBefore),
                static_cast<long long>(rssAfter), static_cast<long long>(rssAfter - rssBefore));
    std::printf("helper VmHWM: %lld kB before, %lld kB with the frames (+%lld kB)\n",
                static_cast<long long>(peakBefore), static_cast<long long>(peakAfter),
                static_cast<long long>(peakAfter - peakBefore));
    std::printf("root's request meanwhile: %s\n", answer < 0 ? "not answered" : qPrintable(QString::number(answer, 'f', 1) + QStringLiteral(" ms")));
    for (int fd : peers)
        ::close(fd);
    return read && answer >= 0 ? 0 : 1;
}

} // namespace

// Writes `path` whole; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The machine's user database with the flooding users added (members of
// the sudo group when they are administrators), and their subordinate range.
bool writeUserFiles(const QString &base, int uids, bool administrators)
{
    QFile passwdFile(QStringLiteral("/etc/passwd")), groupFile(QStringLiteral("/etc/group"));
    if (!passwdFile.open(QIODevice::ReadOnly) || !groupFile.open(QIODevice::ReadOnly))
        return false;
    QByteArray passwd = passwdFile.readAll();
    QByteArray group;
    QByteArrayList names;
    for (int i = 0; i < uids; ++i) {
        const QByteArray name = "tidewell-flood" + QByteArray::number(i);
        const QByteArray id = QByteArray::number(kFirstFloodingUid + uid_t(i));
        passwd += name + ":x:" + id + ':' + id + "::/nonexistent:/usr/sbin/nologin\n";
        names.append(name);
    }
    for (const QByteArray &line : groupFile.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QByteArray entry = line;
        if (administrators && line.startsWith("sudo:"))
            entry += (line.endsWith(':') ? "" : ",") + names.join(',');
        group += entry + '\n';
    }
    return writeFile(base + QStringLiteral("/passwd"), passwd) && writeFile(base + QStringLiteral("/group"), group)
        && writeFile(base + QStringLiteral("/subuid"),
                     QStringLiteral("tidewell-flood0:%1:%2\n").arg(kFirstFloodingUid).arg(uids).toUtf8());
}

// A root-owned bundle that no client list names, holding a copy of this
// program; its path.
QString makeBundle(const QString &base)
{
    const QString bundle = base + QStringLiteral("/Flood.app");
    const QString macOS = bundle + QStringLiteral("/Contents/MacOS");
    const QString program = macOS + QStringLiteral("/bench_helper_flood");
    if (!QDir().mkpath(macOS) || !QFile::copy(QStringLiteral("/proc/self/exe"), program)
        || ::chmod(QFile::encodeName(program).constData(), 0755) != 0
        || !writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleIdentifier</key><string>org.example.Flood</string></dict></plist>\n"))
        return {};
    for (const QString &folder : {bundle, bundle + QStringLiteral("/Contents"), macOS})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    return program;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool ownUids = arguments.removeAll(QStringLiteral("--own-uids")) > 0;
    const bool administrators = arguments.removeAll(QStringLiteral("--administrators")) > 0;
    QString helperPath = QStringLiteral(TIDEWELL_HELPER_PATH);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--helper")); at >= 0 && at + 1 < arguments.size()) {
        helperPath = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    int busy = 0;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--busy")); at >= 0 && at + 1 < arguments.size()) {
        busy = arguments.at(at + 1).toInt();
        arguments.remove(at, 2);
    }
    // The copy inside the bundle runs the benchmark in the folder it is given.
    QString given;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--in")); at >= 0 && at + 1 < arguments.size()) {
        given = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    int stalled = 0;
    qint64 sent = 0;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--stalled")); at >= 0 && at + 1 < arguments.size()) {
        stalled = arguments.at(at + 1).toInt();
        arguments.remove(at, 2);
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--sent")); at >= 0 && at + 1 < arguments.size()) {
        sent = qBound<qint64>(0, arguments.at(at + 1).toLongLong(), tw::xpc::kMaximumRequestFrameSize - 1);
        arguments.remove(at, 2);
    }
    const int uids = arguments.value(0, QStringLiteral("48")).toInt();
    const int rounds = arguments.value(1, QStringLiteral("21")).toInt();
    if (::geteuid() != 0 || uids <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage (as root): bench_helper_flood [uids] [rounds] [--own-uids] [--administrators] "
                             "[--busy <n>] [--helper <program>]\n");
        return 2;
    }

    std::unique_ptr<QTemporaryDir> work;
    if (given.isEmpty()) {
        printLoadAverage();
        // The helper's system root and the flooders' bundle, reachable by
        // the flooders' uids.
        work = makeWorkFolder(QDir::tempPath(), QStringLiteral("helper-flood"));
        if (!work)
            return 1;
        ::chmod(QFile::encodeName(work->path()).constData(), 0755);
        if (administrators) {
            // The flooders are this program's processes: the rest runs from
            // the bundle's copy, and this process removes the folder after.
            const QString program = makeBundle(work->path());
            if (program.isEmpty()) {
                std::fprintf(stderr, "cannot make the bundle\n");
                return 1;
            }
            QProcess inBundle;
            inBundle.setProcessChannelMode(QProcess::ForwardedChannels);
            // The copy finds the libraries where this program does.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/../../Tidewell.app/Contents/Frameworks"));
            inBundle.setProcessEnvironment(environment);
            inBundle.start(program, app.arguments().mid(1) + QStringList{QStringLiteral("--in"), work->path()});
            inBundle.waitForFinished(-1);
            return inBundle.exitStatus() == QProcess::NormalExit ? inBundle.exitCode() : 1;
        }
    }
    const QString base = given.isEmpty() ? work->path() : given;
    for (const QString &folder : {QStringLiteral("/root"), QStringLiteral("/home"), QStringLiteral("/tmp")})
        QDir().mkpath(base + folder);
    const QString socketPath = base + QStringLiteral("/root/var/run/") + LUNHelperProtocol::kServiceName;
    if (!writeUserFiles(base, uids, administrators))
        return 1;
    const QByteArray subuid = QFile::encodeName(base + (ownUids ? QStringLiteral("/no-subuid") : QStringLiteral("/subuid")));
    const QByteArray passwd = QFile::encodeName(base + QStringLiteral("/passwd"));
    const QByteArray group = QFile::encodeName(base + QStringLiteral("/group"));
    if (ownUids && !writeFile(QFile::decodeName(subuid), {}))
        return 1;

    QProcess helper;
    // System calls only: between fork and exec.
    helper.setChildProcessModifier([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(subuid.constData(), "/etc/subuid", nullptr, MS_BIND, nullptr) != 0
            || ::mount(passwd.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0
            || ::mount(group.constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(120);
    });
    // Its log (a line or two per refused connection) goes to a file.
    if (!startHelper(helper, helperPath, base)) {
        std::fprintf(stderr, "the helper did not start (%s)\n", qPrintable(helperPath));
        return 1;
    }
    // Anyone may connect: the flooders are refused by the helper, not by the socket.
    ::chmod(QFile::encodeName(socketPath).constData(), 0666);

    if (stalled > 0) {
        std::printf("helper: %s\n", qPrintable(helperPath));
        const int result = measureStalledFrames(socketPath, helper.processId(), stalled, sent);
        helper.kill();
        helper.waitForFinished(10000);
        return result;
    }

    std::printf("helper: %s\n%d flooding uids (%s; %s), %d busy processes, %d rounds\n", qPrintable(helperPath), uids,
                ownUids ? "users of their own" : "one subordinate range",
                administrators ? "administrators running a program of a root-owned bundle" : "not administrators",
                busy, rounds);
    std::vector<double> quiet;
    for (int i = 0; i < 5; ++i)
        quiet.push_back(timeRootsRequest(socketPath));
    std::printf("without the flood: median %.1f ms\n", median(quiet));
    std::fflush(stdout);

    std::vector<pid_t> spinners;
    for (int i = 0; i < busy; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                __asm__ volatile("");
        }
        spinners.push_back(pid);
    }
    std::vector<std::unique_ptr<tw::test::Flooder>> flooders;
    for (int i = 0; i < uids; ++i)
        flooders.push_back(std::make_unique<tw::test::Flooder>(QFile::encodeName(socketPath), kFirstFloodingUid + uid_t(i), true));
    const auto connections = [&] {
        long total = 0;
        for (const auto &flooder : flooders)
            total += flooder->connections();
        return total;
    };
    // The flood in full before the first round.
    waitFor([] { return false; }, 3000);

    std::vector<double> times;
    int unanswered = 0;
    const long before = connections();
    QElapsedTimer flood;
    flood.start();
    for (int i = 0; i < rounds; ++i) {
        const double ms = timeRootsRequest(socketPath);
        if (ms < 0)
            ++unanswered;
        else
            times.push_back(ms);
        waitFor([] { return false; }, 200);
    }
    const double seconds = double(flood.elapsed()) / 1000;
    const long made = connections() - before;
    flooders.clear();
    for (pid_t pid : spinners) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    helper.kill();
    helper.waitForFinished(10000);

    std::printf("flood: %.0f connections a second while timed\n", double(made) / seconds);
    if (times.empty()) {
        std::printf("root's requests: none answered\n");
        return 1;
    }
    std::printf("root's requests under the flood: median %.0f ms, worst %.0f ms, best %.0f ms (%zu answered, %d not)\n",
                median(times), *std::max_element(times.begin(), times.end()),
                *std::min_element(times.begin(), times.end()), times.size(), unanswered);
    return 0;
}
