#pragma once
// The in-process notification centre: named notifications, an optional
// sending object and a user-info dictionary, posted to every observer that
// registered for the name (or for every name) and for that sender (or any).
//
// Threads: safe to use from any thread. A plain observer runs synchronously on
// the posting thread, before postNotification returns; a queued observer runs
// later on its owner's thread (through the owner's event loop).
// Lifetime: an observer belongs to its `owner` QObject and is removed when the
// owner is destroyed; handlers never run for a destroyed owner. Handlers may
// add or remove observers (their own included) while a notification is being
// delivered: the centre walks a snapshot and skips observers removed meanwhile.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tw {

struct Notification {
    QString name;
    QObject *object = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // An empty `name` observes every notification; a null `object` any sender.
    // A null owner is refused (the observer would have no way to go).
    void addObserver(QObject *owner, const QString &name, QObject *object, Handler handler,
                     bool queued = false);
    // Removes the owner's observers that match: an empty name matches every
    // name, a null object every sender.
    void removeObserver(QObject *owner, const QString &name = {}, QObject *object = nullptr);
    void postNotification(const QString &name, QObject *object = nullptr,
                          const QVariantMap &userInfo = {});
    void postNotification(const Notification &notification);

    // Number of observers registered, for diagnostics and tests.
    int observerCount() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace tw
