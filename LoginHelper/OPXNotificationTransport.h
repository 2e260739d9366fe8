#pragma once
// Where the helper's notifications are shown: the desktop's notification
// service, or a fake in tests. The gateway hands a notification over and
// learns, through the two callbacks, when it was shown and when the user
// clicked it. Main thread.

#include "LoginHelper/OPXUserNotification.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>

class OPXNotificationTransport {
public:
    using Callback = std::function<void(const OPXUserNotification &)>;
    virtual ~OPXNotificationTransport() = default;

    virtual void deliver(const OPXUserNotification &notification) = 0;

    void setDeliveredCallback(Callback callback) { m_delivered = std::move(callback); }
    void setActivatedCallback(Callback callback) { m_activated = std::move(callback); }

protected:
    void reportDelivered(const OPXUserNotification &n) { if (m_delivered) m_delivered(n); }
    void reportActivated(const OPXUserNotification &n) { if (m_activated) m_activated(n); }

private:
    Callback m_delivered;
    Callback m_activated;
};

// The desktop's notification service (org.freedesktop.Notifications) on a
// D-Bus connection, the session bus unless told otherwise. Each notification
// goes out with the actions "default" (a click on it) and, when it has an
// action button, "launch" with the button's title; texts as plain text
// (markup escaped), the default sound as the "message-new-instant" hint. It
// counts as delivered when the service answers with its id; the
// notification is kept against that id until the service reports it closed,
// and an "ActionInvoked" for one of our ids reports the click (signals for
// ids we did not get are ignored). A service without the "actions"
// capability cannot report clicks (logged once); without a bus or a service
// nothing is delivered (logged once).
class OPXDesktopNotificationTransport : public QObject, public OPXNotificationTransport {
    Q_OBJECT
public:
    explicit OPXDesktopNotificationTransport(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                             QObject *parent = nullptr);
    void deliver(const OPXUserNotification &notification) override;

    // What Notify sends for a notification, after the application name,
    // the id it replaces and the icon: summary, body, actions, hints, time-out.
    static QString bodyFor(const OPXUserNotification &notification);
    static QStringList actionsFor(const OPXUserNotification &notification);

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void checkCapabilities();

    QDBusConnection m_bus;
    QHash<uint, OPXUserNotification> m_shown;
    bool m_capabilitiesChecked = false;
};

// Keeps what it is given; click() plays a user's click.
class OPXFakeNotificationTransport : public OPXNotificationTransport {
public:
    void deliver(const OPXUserNotification &notification) override
    {
        delivered.append(notification);
        reportDelivered(notification);
    }
    void click(const OPXUserNotification &notification) { reportActivated(notification); }
    QList<OPXUserNotification> delivered;
};
