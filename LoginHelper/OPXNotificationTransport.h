#pragma once
// Where the helper's notifications are shown: the desktop's notification
// service, or a fake in tests. The gateway hands a notification over and
// learns, through the two callbacks, when it was shown and when the user
// clicked it. Main thread.

#include "LoginHelper/OPXUserNotification.h"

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

// The session's notification service through tw::UserNotificationCenter:
// a notification counts as delivered once it is handed over.
class OPXDesktopNotificationTransport : public OPXNotificationTransport {
public:
    void deliver(const OPXUserNotification &notification) override;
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
