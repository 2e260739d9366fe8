#pragma once
// The workspace's application notifications: an application will launch, did
// launch, did terminate, was deactivated (lost the focus). Each carries the
// user info {"NSApplicationBundleIdentifier": identifier}.
//
// Launches and terminations come from a diff of RunningApplications taken
// every two seconds while anything is connected to didLaunch or
// didTerminate; will-launch goes out together with did-launch, and at once
// when a launcher of ours announces a start (noteWillLaunch). Deactivation
// travels on the session bus: our windowed programs post it
// (postDeactivation) and every process sees it. Activation requests travel
// the same way: a program asks another, named by its identifier, to come to
// the front (requestActivation); the named program observes its requests.
//
// Main thread.

#include "Platform/LaunchServices/RunningApplications.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tw {

inline const QString kApplicationBundleIdentifierKey = QStringLiteral("NSApplicationBundleIdentifier");

class WorkspaceNotifications : public QObject {
    Q_OBJECT
public:
    static WorkspaceNotifications &shared();

    // Tests: another process table and interval. Until the process table is
    // given, RunningApplications::shared() is read at each poll.
    explicit WorkspaceNotifications(std::shared_ptr<RunningApplications> applications = {},
                                    int intervalMilliseconds = 2000, QObject *parent = nullptr);
    ~WorkspaceNotifications() override;

    // A launcher of ours is starting the application: will-launch now, and
    // not again when its launch shows in the process table.
    void noteWillLaunch(const QString &bundleIdentifier);
    // One diff of the process table now.
    void poll();
    bool isPolling() const { return m_timer.isActive(); }

    static void postDeactivation(const QString &bundleIdentifier);
    static void requestActivation(const QString &bundleIdentifier);
    // The handler runs for every activation request naming the identifier,
    // while the owner lives.
    static void observeActivationRequests(QObject *owner, const QString &bundleIdentifier,
                                          std::function<void()> handler);

    static QVariantMap userInfoForIdentifier(const QString &bundleIdentifier);

signals:
    void willLaunchApplication(const QVariantMap &userInfo);
    void didLaunchApplication(const QVariantMap &userInfo);
    void didTerminateApplication(const QVariantMap &userInfo);
    void didDeactivateApplication(const QVariantMap &userInfo);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void updatePolling();
    QHash<qint64, QString> snapshot() const;

    std::shared_ptr<RunningApplications> m_applications;
    QTimer m_timer;
    bool m_haveBaseline = false;
    QHash<qint64, QString> m_running; // pid → bundle identifier
    QHash<QString, int> m_announced;  // identifier → will-launch notes not yet matched
};

} // namespace tw
