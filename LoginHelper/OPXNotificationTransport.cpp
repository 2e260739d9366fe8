/*
 * Shows notifications through asynchronous D-Bus calls and turns the service's signals back into
 * the callbacks of the base class. deliver() sends Notify and returns at once; the answer brings
 * the id under which m_shown keeps the notification. actionInvoked() looks a click up by that id
 * and notificationClosed() drops the entry, so a click can be reported only between the answer and
 * the close. The first deliver() on a connected bus also asks for the service's capabilities,
 * which affects the log and not the delivery.
 */
#include "LoginHelper/OPXNotificationTransport.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

#include <spdlog/spdlog.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
const QString kLaunchAction = QStringLiteral("launch");

QString plainText(QString text)
{
    // The ampersand has to go first: done last, it would also escape the ones just written, and
    // "<" would end as "&amp;lt;".
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

} // namespace

OPXDesktopNotificationTransport::OPXDesktopNotificationTransport(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    // deliver() tests the connection again for itself, so an object made without a bus can still
    // be called.
    if (!m_bus.isConnected())
        return;
    // Both slots are found at run time by these signature strings, so a renamed slot or a changed
    // parameter type must be changed here too.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

QString OPXDesktopNotificationTransport::bodyFor(const OPXUserNotification &notification)
{
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines.append(notification.subtitle);
    if (!notification.informativeText.isEmpty())
        lines.append(notification.informativeText);
    return plainText(lines.join(QLatin1Char('\n')));
}

QStringList OPXDesktopNotificationTransport::actionsFor(const OPXUserNotification &notification)
{
    // The list is flat, key then label: with the button title "Launch" it reads "default", "",
    // "launch", "Launch". A label left out would shift the pairs after it.
    QStringList actions{kDefaultAction, QString()};
    if (!notification.actionButtonTitle.isEmpty())
        actions << kLaunchAction << notification.actionButtonTitle;
    return actions;
}

void OPXDesktopNotificationTransport::deliver(const OPXUserNotification &notification)
{
    if (!m_bus.isConnected()) {
        static bool logged = false;
        // exchange() returns the old value, so the first call alone logs; the static flag is
        // shared by all transports of the process.
        if (!std::exchange(logged, true))
            spdlog::warn("User notifications are off: no D-Bus session bus");
        return;
    }
    checkCapabilities();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (notification.soundName == QLatin1String("default"))
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Order and C++ types make up the D-Bus signature of Notify, hence the explicit uint and int.
    // Id 0 replaces no earlier notification, the empty string means no icon, and -1 leaves the
    // time-out to the service.
    call << QStringLiteral("Tidewell") << uint(0) << QString() << notification.title
         << bodyFor(notification) << actionsFor(notification) << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The notification is captured by value, as the caller's reference may be gone when the answer
    // arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notification](QDBusPendingCallWatcher *w) {
        // Deferred, because the watcher is still emitting this signal and is read on the next
        // line.
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            spdlog::warn("The notification service refused a notification: {}", reply.error().message().toStdString());
            return;
        }
        // Stored before the report, so the id is already known while the delivered callback runs.
        m_shown.insert(reply.value(), notification);
        reportDelivered(notification);
    });
}

void OPXDesktopNotificationTransport::checkCapabilities()
{
    // Set before the answer is in, so each transport asks once, even if the call then fails.
    if (std::exchange(m_capabilitiesChecked, true))
        return;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError() && !reply.value().contains(QStringLiteral("actions")))
            spdlog::warn("The notification service shows no actions: clicks on notifications cannot arrive");
    });
}

void OPXDesktopNotificationTransport::actionInvoked(uint id, const QString &actionKey)
{
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd() || (actionKey != kDefaultAction && actionKey != kLaunchAction))
        return;
    // A copy, so the callback does not depend on an entry of m_shown that may change meanwhile.
    // The entry itself stays until the service reports the close.
    const OPXUserNotification notification = *found;
    reportActivated(notification);
}

void OPXDesktopNotificationTransport::notificationClosed(uint id, uint)
{
    m_shown.remove(id);
}
