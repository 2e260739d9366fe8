#include "SelfUninstaller/KVUCloseController.h"

#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "SelfUninstaller/KVUNotifications.h"
#include "Platform/LaunchServices/RunningApplications.h"

KVUCloseController::KVUCloseController(const QString &bundleIdentifier, int timeoutMilliseconds, QObject *parent)
    : QObject(parent), m_bundleIdentifier(bundleIdentifier)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMilliseconds);
    m_poll.setInterval(100);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(terminationError()); });
    connect(&m_poll, &QTimer::timeout, this, &KVUCloseController::poll);
}

tw::Error KVUCloseController::terminationError()
{
    QString text = tw::Bundle::mainBundle().localizedString(QStringLiteral("Unable to close down %@.app"));
    text.replace(QStringLiteral("%@"), kOPXProductName);
    return tw::Error(QStringLiteral("KVUErrorDomain"), 1, text);
}

void KVUCloseController::close(Report report)
{
    m_report = std::move(report);
    const auto running = tw::RunningApplications::shared()->runningApplicationsWithBundleIdentifier(m_bundleIdentifier);
    if (running.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    for (const tw::RunningApplication &app : running) {
        m_runningApps.insert(app.processIdentifier);
        KVUNotifications::post(kOPXTerminateNotification);
    }
    m_timeout.start();
    m_poll.start();
}

void KVUCloseController::poll()
{
    QSet<qint64> alive;
    for (const tw::RunningApplication &app : tw::RunningApplications::shared()->runningApplications())
        alive.insert(app.processIdentifier);
    m_runningApps.intersect(alive);
    if (m_runningApps.isEmpty())
        finish(std::nullopt);
}

void KVUCloseController::finish(std::optional<tw::Error> error)
{
    m_timeout.stop();
    m_poll.stop();
    m_runningApps.clear();
    if (auto report = std::exchange(m_report, nullptr))
        report(std::move(error));
}
