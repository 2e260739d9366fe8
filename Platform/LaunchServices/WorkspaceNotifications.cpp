/*
 * Turns a polled process table into launch and termination signals, and carries deactivations and
 * activation requests through the distributed notification center. Connecting or disconnecting a
 * signal queues updatePolling(), which starts or stops the timer; each timeout runs poll(), which
 * compares a new snapshot with m_running. noteWillLaunch() and poll() share m_announced, so a
 * start announced beforehand does not give a second will-launch.
 */
#include "Platform/LaunchServices/WorkspaceNotifications.h"

#include "Platform/Foundation/DistributedNotificationCenter.h"

#include <QMetaMethod>
#include <QPointer>

namespace tw {

namespace {
const QString kDeactivationName = QStringLiteral("tw.workspace.didDeactivateApplication");
const QString kActivationRequestName = QStringLiteral("tw.workspace.activateApplication");
} // namespace

WorkspaceNotifications &WorkspaceNotifications::shared()
{
    // Never deleted, so the destructor does not run for this instance while statics are torn down
    // at exit.
    static auto *instance = new WorkspaceNotifications();
    return *instance;
}

WorkspaceNotifications::WorkspaceNotifications(std::shared_ptr<RunningApplications> applications,
                                               int intervalMilliseconds, QObject *parent)
    : QObject(parent), m_applications(std::move(applications))
{
    m_timer.setInterval(intervalMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &WorkspaceNotifications::poll);
    DistributedNotificationCenter::defaultCenter().addObserver(
        this, kDeactivationName, [this](const QString &, const QVariantMap &userInfo) {
            emit didDeactivateApplication(userInfo);
        });
}

WorkspaceNotifications::~WorkspaceNotifications()
{
    // The observer's lambda captures this, so it has to be gone before the object is.
    DistributedNotificationCenter::defaultCenter().removeObserver(this);
}

QVariantMap WorkspaceNotifications::userInfoForIdentifier(const QString &bundleIdentifier)
{
    return {{kApplicationBundleIdentifierKey, bundleIdentifier}};
}

void WorkspaceNotifications::noteWillLaunch(const QString &bundleIdentifier)
{
    // A count, not a flag: two announced starts of the same application hold back two will-launch
    // signals.
    ++m_announced[bundleIdentifier];
    emit willLaunchApplication(userInfoForIdentifier(bundleIdentifier));
}

QHash<qint64, QString> WorkspaceNotifications::snapshot() const
{
    const auto applications = m_applications ? m_applications : RunningApplications::shared();
    // Keyed by process, so two running instances of one application are two entries.
    QHash<qint64, QString> running;
    for (const RunningApplication &app : applications->runningApplications())
        running.insert(app.processIdentifier, app.bundleIdentifier);
    return running;
}

void WorkspaceNotifications::poll()
{
    const QHash<qint64, QString> now = snapshot();
    // The first snapshot is only recorded; otherwise every application already running would be
    // reported as launched.
    if (!m_haveBaseline) {
        m_running = now;
        m_haveBaseline = true;
        return;
    }
    // The stored table is replaced before any signal goes out, and the loops run over local
    // copies. A slot that calls poll() again therefore compares with the new table and does not
    // repeat these changes.
    const QHash<qint64, QString> before = m_running;
    m_running = now;
    for (auto it = before.begin(); it != before.end(); ++it) {
        // A process id can be reused: if 40 was "a" and is now "b", "a" terminates here and "b"
        // launches below. The contains() test is for an empty identifier, which value() also
        // returns for a process that is gone.
        if (now.value(it.key()) != it.value() || !now.contains(it.key()))
            emit didTerminateApplication(userInfoForIdentifier(it.value()));
    }
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (before.contains(it.key()) && before.value(it.key()) == it.value())
            continue;
        const QVariantMap userInfo = userInfoForIdentifier(it.value());
        if (m_announced.value(it.value()) > 0) {
            // Uses up one announcement; the entry is removed at zero so the table does not grow.
            if (--m_announced[it.value()] == 0)
                m_announced.remove(it.value());
        } else {
            emit willLaunchApplication(userInfo);
        }
        emit didLaunchApplication(userInfo);
    }
}

void WorkspaceNotifications::updatePolling()
{
    // will-launch counts as well, since unannounced ones come from poll(). Deactivation does not
    // need the timer.
    const bool observed = isSignalConnected(QMetaMethod::fromSignal(&WorkspaceNotifications::didLaunchApplication)) ||
                          isSignalConnected(QMetaMethod::fromSignal(&WorkspaceNotifications::didTerminateApplication)) ||
                          isSignalConnected(QMetaMethod::fromSignal(&WorkspaceNotifications::willLaunchApplication));
    if (observed && !m_timer.isActive()) {
        // Changes from the time nobody listened are not reported: poll() takes a new baseline
        // here, and the first comparison comes one interval later.
        m_haveBaseline = false;
        poll();
        m_timer.start();
    } else if (!observed && m_timer.isActive()) {
        m_timer.stop();
    }
}

void WorkspaceNotifications::connectNotify(const QMetaMethod &)
{
    // Queued because Qt may call the notify functions with an internal lock held, where
    // isSignalConnected() must not be used. Polling thus starts once the event loop runs.
    QMetaObject::invokeMethod(this, &WorkspaceNotifications::updatePolling, Qt::QueuedConnection);
}

void WorkspaceNotifications::disconnectNotify(const QMetaMethod &)
{
    QMetaObject::invokeMethod(this, &WorkspaceNotifications::updatePolling, Qt::QueuedConnection);
}

void WorkspaceNotifications::postDeactivation(const QString &bundleIdentifier)
{
    DistributedNotificationCenter::defaultCenter().postNotification(kDeactivationName,
                                                                    userInfoForIdentifier(bundleIdentifier));
}

void WorkspaceNotifications::requestActivation(const QString &bundleIdentifier)
{
    DistributedNotificationCenter::defaultCenter().postNotification(kActivationRequestName,
                                                                    userInfoForIdentifier(bundleIdentifier));
}

void WorkspaceNotifications::observeActivationRequests(QObject *owner, const QString &bundleIdentifier,
                                                       std::function<void()> handler)
{
    DistributedNotificationCenter::defaultCenter().addObserver(
        owner, kActivationRequestName,
        [bundleIdentifier, handler = std::move(handler)](const QString &, const QVariantMap &userInfo) {
            // The request is posted under one name for all programs, so each observer picks out
            // its own by the identifier.
            if (userInfo.value(kApplicationBundleIdentifierKey).toString() == bundleIdentifier)
                handler();
        });
}

} // namespace tw
