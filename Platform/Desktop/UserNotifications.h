#pragma once
// User notifications: short banners shown by the desktop session
// (org.freedesktop.Notifications on the session bus).
//
// defaultCenter() answers the installed centre (tests install a fake with
// setDefaultCenter) or the session-bus one. Without a session bus or a
// notification service, deliveries are dropped quietly (logged once).
//
// Threads: deliver from the main thread; the bus call is asynchronous and
// never blocks it.

#include <QList>
#include <QString>
#include <memory>

namespace tw {

struct UserNotification {
    QString title;
    QString subtitle;
    QString informativeText;
    // The platform's default sound when set to kDefaultSoundName; empty: silent.
    QString soundName;

    static inline const QString kDefaultSoundName = QStringLiteral("default");
};

class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
    virtual void deliverNotification(const UserNotification &notification) = 0;

    // The installed centre, else the session-bus centre.
    static UserNotificationCenter &defaultCenter();
    // Not owned; nullptr restores the session-bus centre.
    static void setDefaultCenter(UserNotificationCenter *center);
};

// The freedesktop notification service: title as the summary, subtitle and
// informative text as the body (markup characters escaped), the default sound as the "message-new-instant"
// sound-name hint.
class SessionBusUserNotificationCenter : public UserNotificationCenter {
public:
    void deliverNotification(const UserNotification &notification) override;
    // The body text sent for a notification.
    static QString bodyForNotification(const UserNotification &notification);
};

// Keeps what it is given.
class FakeUserNotificationCenter : public UserNotificationCenter {
public:
    void deliverNotification(const UserNotification &notification) override { delivered.append(notification); }
    QList<UserNotification> delivered;
};

} // namespace tw
