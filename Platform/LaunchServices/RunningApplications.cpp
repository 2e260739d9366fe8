#include "Platform/LaunchServices/RunningApplications.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tw {

namespace {

QMutex sharedMutex;
std::shared_ptr<RunningApplications> sharedService;

// "<bundle>" when the executable lies at "<bundle>/Contents/MacOS/<name>".
QString bundlePathOfExecutable(const QString &executablePath)
{
    const QFileInfo executable(executablePath);
    const QDir macOS = executable.dir();
    if (macOS.dirName() != QLatin1String("MacOS"))
        return {};
    const QString contents = QFileInfo(macOS.path()).path();
    if (QFileInfo(contents).fileName() != QLatin1String("Contents"))
        return {};
    return QFileInfo(contents).path();
}

} // namespace

std::shared_ptr<RunningApplications> RunningApplications::shared()
{
    QMutexLocker lock(&sharedMutex);
    if (!sharedService)
        sharedService = std::make_shared<RunningApplicationsLinux>();
    return sharedService;
}

void RunningApplications::setShared(std::shared_ptr<RunningApplications> service)
{
    QMutexLocker lock(&sharedMutex);
    sharedService = std::move(service);
}

QList<RunningApplication> RunningApplications::runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier) const
{
    QList<RunningApplication> matching;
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
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        QString executable = QFile::symLinkTarget(procRoot + QLatin1Char('/') + entry + QStringLiteral("/exe"));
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

} // namespace tw
