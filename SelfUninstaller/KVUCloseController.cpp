/*
 * Asks the running instances of one application to quit and reports once when they are gone or the
 * time is up. close() records each process id and starts the timer; the watcher's signal strikes
 * ids off in ended(), and an empty set or the timeout leads to finish(), which cleans up and calls
 * the report.
 */
#include "SelfUninstaller/KVUCloseController.h"

#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "SelfUninstaller/KVUNotifications.h"

KVUCloseController::KVUCloseController(const QString &bundleIdentifier, int timeoutMilliseconds, QObject *parent)
    : QObject(parent), m_bundleIdentifier(bundleIdentifier)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMilliseconds);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(terminationError()); });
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
    m_watcher = std::make_unique<tw::ApplicationTerminationWatcher>();
    connect(m_watcher.get(), &tw::ApplicationTerminationWatcher::terminated, this, &KVUCloseController::ended);
    for (const tw::RunningApplication &app : running) {
        // The id is recorded before watching starts, because ended() ignores any id that is not in
        // the set.
        m_runningApps.insert(app.processIdentifier);
        m_watcher->watch(app);
        KVUNotifications::post(kOPXTerminateNotification);
    }
    m_timeout.start();
}

void KVUCloseController::ended(qint64 processIdentifier)
{
    if (!m_runningApps.remove(processIdentifier))
        return;
    if (m_runningApps.isEmpty())
        finish(std::nullopt);
}

void KVUCloseController::finish(std::optional<tw::Error> error)
{
    m_timeout.stop();
    // There is no watcher when nothing was running. After a timeout the set still holds the
    // survivors, and these are the ones to stop watching.
    if (m_watcher) {
        // finish() may run inside the watcher's signal: keep it until the
        // next close() or the end, hearing nothing more.
        m_watcher->disconnect(this);
        for (const qint64 pid : std::as_const(m_runningApps))
            m_watcher->stopWatching(pid);
    }
    m_runningApps.clear();
    // The report is moved out of the member before it is called, so a second finish() finds
    // nothing to call.
    if (auto report = std::exchange(m_report, nullptr))
        report(std::move(error));
}
