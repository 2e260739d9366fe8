#pragma once
// The one gateway of the helper's user notifications.
//
// deliverNotification shows a notification at once, but only while the
// drop-down is closed and no main application runs; otherwise it is dropped.
// scheduleNotification keeps one for its date, only while no main
// application runs; every scheduled one is removed when the main application
// is about to launch. A notification with an analytics category is counted
// "displayed" when shown and "actioned" when clicked. A click posts the
// local notification named by "UserNotificationActionName" with
// {"UserNotification": the notification's dictionary} plus the entries of
// "UserNotificationActionUserInfo", or, without a name, starts the main
// application.
//
// The drop-down's state follows the status item controller's local
// notifications. sharedCenter() is made on first use with the desktop's
// transport and the support folder's schedule; tests make their own with
// fakes. Main thread.

#include "LoginHelper/OPXNotificationScheduler.h"
#include "LoginHelper/OPXNotificationTransport.h"

#include <QObject>
#include <memory>

class OPXUserNotificationCenter : public QObject {
    Q_OBJECT
public:
    static OPXUserNotificationCenter &sharedCenter();
    // Tests: nullptr goes back to the one made on first use.
    static void setSharedCenter(OPXUserNotificationCenter *center);

    OPXUserNotificationCenter(std::unique_ptr<OPXNotificationTransport> transport,
                              std::unique_ptr<OPXNotificationScheduler> scheduler, QObject *parent = nullptr);
    ~OPXUserNotificationCenter() override;

    void deliverNotification(const OPXUserNotification &notification);
    void scheduleNotification(const OPXUserNotification &notification);
    void removeScheduledNotification(const OPXUserNotification &notification);
    void removeScheduledNotifications();
    QList<OPXUserNotification> scheduledNotifications() const;
    void trackNotification(const OPXUserNotification &notification, const QString &action);

    bool menuOpened() const { return m_menuOpened; }
    void setMenuOpened(bool opened) { m_menuOpened = opened; }

    OPXNotificationTransport &transport() { return *m_transport; }
    OPXNotificationScheduler &scheduler() { return *m_scheduler; }

private:
    void didDeliverNotification(const OPXUserNotification &notification);
    void didActivateNotification(const OPXUserNotification &notification);
    static bool mainApplicationRuns();

    std::unique_ptr<OPXNotificationTransport> m_transport;
    std::unique_ptr<OPXNotificationScheduler> m_scheduler;
    bool m_menuOpened = false;
};
