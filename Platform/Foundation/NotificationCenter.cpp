/*
 * Keeps a mutex-guarded list of observers and delivers each posted notification to those whose
 * name and sender filters match. Posting copies the matching entries under the lock and calls
 * handlers after releasing it, either directly or through the owner's event loop. Removal, by
 * request or when an owner is destroyed, erases entries from the list and clears their active
 * flag, which is how deliveries already under way learn of it.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <QMetaObject>
#include <QPointer>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace tw {

namespace {

struct Observer {
    QPointer<QObject> owner;
    const QObject *ownerKey = nullptr; // for matching after the owner is gone
    QString name;
    const QObject *object = nullptr;
    NotificationCenter::Handler handler;
    bool queued = false;
    // Snapshots and queued calls share the observer with the list, so erasing it there does not
    // stop them; this flag does.
    std::atomic<bool> active{true};

    bool matches(const Notification &n) const
    {
        return (name.isEmpty() || name == n.name) && (!object || object == n.object);
    }
};

} // namespace

struct NotificationCenter::Private {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    std::unordered_set<const QObject *> watchedOwners; // owners whose destruction we follow

    // Takes the mutex itself, so a caller must not hold it: std::mutex cannot be locked twice by
    // one thread. The predicate runs under the lock and must not call back into the centre.
    void removeWhere(const std::function<bool(const Observer &)> &predicate)
    {
        std::lock_guard lock(mutex);
        std::erase_if(observers, [&](const std::shared_ptr<Observer> &o) {
            if (!predicate(*o))
                return false;
            o->active.store(false);
            return true;
        });
    }
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : d(std::make_shared<Private>()) {}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(d->mutex);
    for (auto &o : d->observers)
        o->active.store(false);
    d->observers.clear();
}

void NotificationCenter::addObserver(QObject *owner, const QString &name, QObject *object,
                                     Handler handler, bool queued)
{
    if (!owner || !handler) {
        qWarning("NotificationCenter: observer without owner or handler ignored");
        return;
    }
    auto observer = std::make_shared<Observer>();
    observer->owner = owner;
    observer->ownerKey = owner;
    observer->name = name;
    observer->object = object;
    observer->handler = std::move(handler);
    observer->queued = queued;

    // Drop the owner's observers when it goes. The connection runs on the
    // destroying thread; the centre's state is only weakly held so a centre
    // that is gone first is no problem.
    bool watch = false;
    {
        std::lock_guard lock(d->mutex);
        d->observers.push_back(std::move(observer));
        // True just for an owner not yet in the set, so an owner that adds five observers gets one
        // destroyed connection, not five.
        watch = d->watchedOwners.insert(owner).second;
    }
    if (watch) {
        std::weak_ptr<Private> weak = d;
        const QObject *key = owner;
        QObject::connect(owner, &QObject::destroyed, owner, [weak, key] {
            if (auto p = weak.lock()) {
                // QPointer is already null when destroyed is emitted, so the saved address does
                // the matching. Erasing it from the set afterwards lets a new object at the same
                // address be watched again.
                p->removeWhere([key](const Observer &o) { return o.ownerKey == key; });
                std::lock_guard lock(p->mutex);
                p->watchedOwners.erase(key);
            }
        }, Qt::DirectConnection);
    }
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name, QObject *object)
{
    if (!owner)
        return;
    // An observer registered for every name has an empty name, so removing "A" leaves it in place;
    // only an empty name argument removes it.
    d->removeWhere([&](const Observer &o) {
        return o.ownerKey == owner && (name.isEmpty() || o.name == name)
            && (!object || o.object == object);
    });
}

void NotificationCenter::postNotification(const QString &name, QObject *object,
                                          const QVariantMap &userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification &notification)
{
    std::vector<std::shared_ptr<Observer>> snapshot;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &o : d->observers) {
            if (o->matches(notification))
                snapshot.push_back(o);
        }
    }
    for (const auto &o : snapshot) {
        // An earlier handler may have removed this observer or destroyed its owner.
        if (!o->active.load())
            continue;
        QObject *owner = o->owner.data();
        if (!owner)
            continue;
        if (o->queued) {
            // The call holds its own copy of the notification and a reference to the observer. The
            // flag is tested again because the observer may be removed between posting and
            // running.
            QMetaObject::invokeMethod(owner, [o, notification] {
                if (o->active.load() && o->owner)
                    o->handler(notification);
            }, Qt::QueuedConnection);
        } else {
            o->handler(notification);
        }
    }
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->observers.size());
}

} // namespace tw
