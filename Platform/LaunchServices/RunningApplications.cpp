/*
 * Turns the process table into a list of running applications, asks them to quit, and tells when
 * they have ended. A scan goes from a process folder to its user, then its executable link, then
 * the bundle around that executable, dropping the process at the first step that yields nothing.
 * The watcher holds a service and learns of an end in two ways, a pidfd notifier and a timer that
 * asks isTerminated(); both meet in report(), which drops the entry before it emits. The shared
 * service and the fake guard their state with mutexes, while the watcher has none and relies on
 * its thread's event loop.
 */
#include "Platform/LaunchServices/RunningApplications.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw {

namespace {

// Guards the pointer below, not the service it points to, which callers use after the lock is
// released.
QMutex sharedMutex;
std::shared_ptr<RunningApplications> sharedService;

// "<bundle>" when the executable lies at "<bundle>/Contents/MacOS/<name>".
QString bundlePathOfExecutable(const QString &executablePath)
{
    const QFileInfo executable(executablePath);
    const QDir macOS = executable.dir();
    if (macOS.dirName() != QLatin1String("MacOS"))
        return {};
    // Works on the path text alone: "/opt/Editor.app/Contents/MacOS/Editor" gives
    // "/opt/Editor.app/Contents" here and "/opt/Editor.app" as the result.
    const QString contents = QFileInfo(macOS.path()).path();
    if (QFileInfo(contents).fileName() != QLatin1String("Contents"))
        return {};
    return QFileInfo(contents).path();
}

} // namespace

std::optional<uid_t> userOfProcess(const QString &processFolder, ProcessUser which)
{
    QFile status(processFolder + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kernel's files report no size: read to the end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // Real, effective, saved and file-system user.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        // "Uid:\t1000\t0\t0\t0" has become the fields 1000, 0, 0, 0, so Real reads 1000 and
        // Effective 0. A missing field comes back as an empty array, which fails to parse and
        // clears ok.
        const qulonglong uid = fields.value(which == ProcessUser::Real ? 0 : 1).toULongLong(&ok);
        // Checked before the narrowing below: with a 32-bit uid_t, 4294967296 would otherwise wrap
        // to 0, which is root.
        if (!ok || uid > qulonglong(uid_t(-1)))
            return std::nullopt;
        return uid_t(uid);
    }
    return std::nullopt;
}

std::shared_ptr<RunningApplications> RunningApplications::shared()
{
    QMutexLocker lock(&sharedMutex);
    // Built on first use, and again on the first call after setShared(nullptr).
    if (!sharedService)
        sharedService = std::make_shared<RunningApplicationsLinux>();
    return sharedService;
}

void RunningApplications::setShared(std::shared_ptr<RunningApplications> service)
{
    QMutexLocker lock(&sharedMutex);
    // Callers that already hold the previous service keep it alive and go on using it.
    sharedService = std::move(service);
}

QList<RunningApplication> RunningApplications::runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier) const
{
    QList<RunningApplication> matching;
    // Bundles without an identifier carry an empty one, so an empty query would match all of them.
    if (bundleIdentifier.isEmpty())
        return matching;
    for (const RunningApplication &application : runningApplications()) {
        if (application.bundleIdentifier == bundleIdentifier)
            matching.append(application);
    }
    return matching;
}

QList<RunningApplication> RunningApplicationsLinux::runningApplications() const
{
    QList<RunningApplication> applications;
    const QString procRoot = HardwareRoots::current().proc;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        // Entries such as "self" or "sys" fail the conversion and are passed over.
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QString folder = procRoot + QLatin1Char('/') + entry;
        // An unreadable status gives nullopt, which differs from any owner, so that process is
        // skipped as well.
        if (userOfProcess(folder, ProcessUser::Real) != m_owner)
            continue;
        QString executable = QFile::symLinkTarget(folder + QStringLiteral("/exe"));
        if (executable.isEmpty())
            continue;
        // The kernel marks an executable replaced or removed since it started.
        if (executable.endsWith(QLatin1String(" (deleted)")))
            executable.chop(10);
        const QString bundlePath = bundlePathOfExecutable(executable);
        if (bundlePath.isEmpty())
            continue;
        RunningApplication application;
        application.processIdentifier = pid;
        application.executablePath = executable;
        application.bundlePath = bundlePath;
        application.bundleIdentifier = Bundle(bundlePath).bundleIdentifier();
        applications.append(application);
    }
    return applications;
}

bool RunningApplicationsLinux::terminate(const RunningApplication &application)
{
    // kill() treats 0 as the caller's process group and -1 as every process it may signal, and 1
    // is init; none of these may be reached. The isTerminated() check keeps the signal from a
    // process that has since taken over the number.
    if (application.processIdentifier <= 1 || isTerminated(application))
        return false;
    // Success means the signal was sent, not that the process has ended.
    return ::kill(pid_t(application.processIdentifier), SIGTERM) == 0;
}

bool RunningApplicationsLinux::isTerminated(const RunningApplication &application) const
{
    QString executable = QFile::symLinkTarget(HardwareRoots::current().proc + QLatin1Char('/')
                                              + QString::number(application.processIdentifier) + QStringLiteral("/exe"));
    // Trimmed as in runningApplications(), so an application whose file was replaced while it runs
    // still matches its recorded path.
    if (executable.endsWith(QLatin1String(" (deleted)")))
        executable.chop(10);
    // With no recorded path the reuse check is left out, and an existing link is enough to count
    // as running.
    return executable.isEmpty() || (!application.executablePath.isEmpty() && executable != application.executablePath);
}

QList<RunningApplication> RunningApplicationsFake::runningApplications() const
{
    QMutexLocker lock(&m_mutex);
    return m_applications;
}

void RunningApplicationsFake::setApplications(const QList<RunningApplication> &applications)
{
    QMutexLocker lock(&m_mutex);
    m_applications = applications;
}

bool RunningApplicationsFake::terminate(const RunningApplication &application)
{
    QMutexLocker lock(&m_mutex);
    // Recorded before the lookup, so requests for unlisted processes show up in
    // terminateRequests() too.
    m_terminateRequests.append(application.processIdentifier);
    const auto it = std::find_if(m_applications.begin(), m_applications.end(), [&](const RunningApplication &running) {
        return running.processIdentifier == application.processIdentifier;
    });
    if (it == m_applications.end())
        return false;
    if (m_quitsWhenAsked)
        m_applications.erase(it);
    return true;
}

bool RunningApplicationsFake::isTerminated(const RunningApplication &application) const
{
    QMutexLocker lock(&m_mutex);
    // Compares process numbers alone; unlike the Linux service, a different executable path makes
    // no difference.
    return std::none_of(m_applications.begin(), m_applications.end(), [&](const RunningApplication &running) {
        return running.processIdentifier == application.processIdentifier;
    });
}

void RunningApplicationsFake::setQuitsWhenAsked(bool quits)
{
    QMutexLocker lock(&m_mutex);
    m_quitsWhenAsked = quits;
}

QList<qint64> RunningApplicationsFake::terminateRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_terminateRequests;
}

// One watched process. It owns the pidfd, which is closed when the last shared pointer goes, be
// that the list's or the copy poll() iterates over.
struct ApplicationTerminationWatcher::Watched {
    RunningApplication application;
    int pidfd = -1;
    QSocketNotifier *notifier = nullptr; // child of the watcher
    ~Watched()
    {
        // Possibly inside the notifier's own signal: it goes on the next turn
        // (or with the watcher).
        if (notifier) {
            // Must come before the close below, or the event loop would still be polling a
            // descriptor number that may be reused.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }
};

ApplicationTerminationWatcher::ApplicationTerminationWatcher(std::shared_ptr<RunningApplications> service, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_timer(new QTimer(this))
{
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &ApplicationTerminationWatcher::poll);
}

// Members are destroyed before QObject deletes its children, so the notifiers still exist when
// ~Watched() touches them.
ApplicationTerminationWatcher::~ApplicationTerminationWatcher() = default;

void ApplicationTerminationWatcher::watch(const RunningApplication &application)
{
    auto watched = std::make_shared<Watched>();
    watched->application = application;
    // Under another root the numbers need not belong to this kernel's processes, so a pidfd could
    // refer to an unrelated one.
    const bool onLinux = dynamic_cast<RunningApplicationsLinux *>(m_service.get()) != nullptr
                       && HardwareRoots::current().proc == QLatin1String("/proc");
#ifdef SYS_pidfd_open
    if (onLinux && !m_service->isTerminated(application))
        watched->pidfd = int(::syscall(SYS_pidfd_open, pid_t(application.processIdentifier), 0));
#endif
    // A failed open leaves a negative value, and the entry then depends on the timer alone.
    if (watched->pidfd >= 0) {
        // A pidfd becomes readable when its process exits.
        watched->notifier = new QSocketNotifier(watched->pidfd, QSocketNotifier::Read, this);
        const qint64 pid = application.processIdentifier;
        connect(watched->notifier, &QSocketNotifier::activated, this, [this, pid] { report(pid); });
    }
    m_watched.append(watched);
    if (!m_timer->isActive())
        m_timer->start();
    // Gone already: said on the next turn of the event loop.
    QTimer::singleShot(0, this, &ApplicationTerminationWatcher::poll);
}

void ApplicationTerminationWatcher::stopWatching(qint64 processIdentifier)
{
    // Removes duplicates as well: a process watched twice is reported once.
    m_watched.removeIf([&](const std::shared_ptr<Watched> &watched) {
        return watched->application.processIdentifier == processIdentifier;
    });
    if (m_watched.isEmpty())
        m_timer->stop();
}

void ApplicationTerminationWatcher::poll()
{
    // Iterates over a copy, since report() shrinks m_watched and slots of terminated() may call
    // watch() or stopWatching().
    const auto watched = m_watched;
    for (const auto &entry : watched) {
        if (m_service->isTerminated(entry->application))
            report(entry->application.processIdentifier);
    }
}

void ApplicationTerminationWatcher::report(qint64 processIdentifier)
{
    const bool known = std::any_of(m_watched.begin(), m_watched.end(), [&](const std::shared_ptr<Watched> &watched) {
        return watched->application.processIdentifier == processIdentifier;
    });
    // The notifier and the timer can both notice the same end; the later one finds no entry and
    // stops here.
    if (!known)
        return;
    // Removed before the signal, so a slot can watch the same number again without losing the new
    // entry.
    stopWatching(processIdentifier);
    emit terminated(processIdentifier);
}

} // namespace tw
