/*
 * Sends short messages to the desktop's notification service over D-Bus and chooses the object
 * that does so. A caller asks for the current centre, which is the replacement if one is set and
 * else the session-bus one, and hands it a notification. The session-bus centre then builds the
 * body, adds a sound hint where one is wanted and sends the call without waiting for the reply.
 */
#include "Platform/Desktop/UserNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <mutex>

namespace tw {

namespace {

std::atomic<UserNotificationCenter *> installedCenter{nullptr};

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// One flag serves all reasons, so just the first reason passed in is logged.
void warnOnce(const char *reason)
{
    static std::once_flag once;
    std::call_once(once, [reason] { qWarning("User notifications are off: %s", reason); });
}

} // namespace

UserNotificationCenter &UserNotificationCenter::defaultCenter()
{
    static SessionBusUserNotificationCenter sessionCenter;
    UserNotificationCenter *center = installedCenter.load();
    return center ? *center : sessionCenter;
}

// Just the pointer is kept, so the centre must stay alive while it is installed; pass nullptr
// before destroying it.
void UserNotificationCenter::setDefaultCenter(UserNotificationCenter *center)
{
    installedCenter.store(center);
}

QString SessionBusUserNotificationCenter::bodyForNotification(const UserNotification &notification)
{
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines.append(notification.subtitle);
    if (!notification.informativeText.isEmpty())
        lines.append(notification.informativeText);
    // The body may carry markup on some servers: our texts go out as plain text.
    QString body = lines.join(QLatin1Char('\n'));
    // Ampersands go first; otherwise the one in a fresh &lt; would be escaped again. "a<b" becomes
    // "a&lt;b".
    body.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    body.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    body.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return body;
}

void SessionBusUserNotificationCenter::deliverNotification(const UserNotification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        warnOnce("no D-Bus session bus");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (notification.soundName == UserNotification::kDefaultSoundName)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else if (!notification.soundName.isEmpty())
        hints.insert(QStringLiteral("sound-name"), notification.soundName);
    // The casts fix the D-Bus argument types that Notify expects: uint 0 asks for a new banner
    // instead of replacing one, and int -1 leaves the display time to the server.
    call << QStringLiteral("Tidewell") << uint(0) << QString() << notification.title
         << bodyForNotification(notification) << QStringList() << hints << int(-1);
    // Asynchronous: a missing notification service only shows up as an error
    // reply, which nobody waits for.
    const QDBusPendingCall pending = bus.asyncCall(call);
    Q_UNUSED(pending);
}

} // namespace tw
