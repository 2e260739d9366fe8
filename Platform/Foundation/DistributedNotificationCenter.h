#pragma once
// Notifications between processes of the same session: a posted notification
// (a name and a user-info dictionary) reaches every observer of that name in
// every process, the posting one included.
//
// Carried as signals on the D-Bus session bus. Without a session bus the
// centre does nothing: posts are dropped and observers never called (logged
// once). User-info values travel as D-Bus variants: strings, numbers,
// booleans, byte arrays, lists and dictionaries of those; other values are
// left out.
//
// Threads: any thread may post or observe; handlers run on the main thread.
// An observer belongs to its owner and goes when the owner is destroyed.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tw {

class DistributedNotificationCenter {
public:
    using Handler = std::function<void(const QString &name, const QVariantMap &userInfo)>;

    static DistributedNotificationCenter &defaultCenter();

    // An empty name observes every notification.
    void addObserver(QObject *owner, const QString &name, Handler handler);
    void removeObserver(QObject *owner);
    // Sent at once: when this returns the bus has the notification, so the
    // process may exit right after posting.
    void postNotification(const QString &name, const QVariantMap &userInfo = {});

    // False when no session bus could be reached.
    bool isAvailable() const;

    ~DistributedNotificationCenter();

private:
    DistributedNotificationCenter();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tw
