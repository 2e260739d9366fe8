/*
 * Posts named notifications as D-Bus signals and hands arriving ones to the observers in this
 * process. A post reduces its dictionary with toWire and sends it; the bus delivers the signal to
 * a single receiver object, whose slot unwraps it with fromWire and calls the matching handlers.
 * The first addObserver creates that receiver and subscribes it, so a process that only posts has
 * none. The observer list is shared between the calling threads and the receiver's thread under
 * the receiver's mutex. An observer leaves it through removeObserver or its owner's destroyed
 * signal.
 */
#include "Platform/Foundation/DistributedNotificationCenter.h"

#include "Platform/Foundation/Dispatch.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QPointer>
#include <mutex>
#include <vector>

namespace tw {

namespace {

// The sender and the match rule both use these three values, so processes built with different
// ones do not hear each other.
const QString kPath = QStringLiteral("/com/zavrin/Tidewell/DistributedNotifications");
const QString kInterface = QStringLiteral("com.zavrin.Tidewell.DistributedNotification");
const QString kMember = QStringLiteral("Posted");

// Outgoing values, reduced to what a D-Bus variant carries. Nothing is
// returned (an invalid variant) for values that do not travel.
QVariant toWire(const QVariant &value)
{
    // Containers are rebuilt item by item and unsupported items fall out: {"n": 5, "p": QPoint}
    // leaves as {"n": 5}. In a list the later items move up, so [1, QPoint, 3] becomes [1, 3].
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            QVariant v = toWire(it.value());
            if (v.isValid())
                out.insert(it.key(), v);
        }
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out; // travels as "av"
        for (const QVariant &item : value.toList()) {
            QVariant v = toWire(item);
            if (v.isValid())
                out.append(v);
        }
        return out;
    }
    case QMetaType::QStringList:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value;
    // Qt D-Bus has no type for long, unsigned long or float, so they are widened; a long 5 arrives
    // as a qlonglong 5.
    case QMetaType::Long:
        return QVariant::fromValue(qlonglong(value.toLongLong()));
    case QMetaType::ULong:
        return QVariant::fromValue(qulonglong(value.toULongLong()));
    case QMetaType::Float:
        return QVariant::fromValue(double(value.toFloat()));
    default:
        return {};
    }
}

// Incoming values: nested containers arrive as QDBusArgument, variants as QDBusVariant.
QVariant fromWire(const QVariant &value)
{
    // A variant may hold another one, so this recurses until a plain value or a container is left.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return fromWire(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap out = value.toMap();
        for (auto it = out.begin(); it != out.end(); ++it)
            it.value() = fromWire(it.value());
        return out;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList out = value.toList();
        for (QVariant &item : out)
            item = fromWire(item);
        return out;
    }
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    // Only the shapes toWire produces are read back: a{sv} and av.
    const QDBusArgument arg = value.value<QDBusArgument>();
    // arg is const on purpose: beginMap, beginArray and their like have non-const overloads that
    // write instead of read.
    const QString signature = arg.currentSignature();
    if (signature == QLatin1String("a{sv}")) {
        QVariantMap out;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString key;
            QDBusVariant v;
            arg.beginMapEntry();
            arg >> key >> v;
            arg.endMapEntry();
            out.insert(key, fromWire(v.variant()));
        }
        arg.endMap();
        return out;
    }
    if (signature == QLatin1String("av")) {
        QVariantList out;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant v;
            arg >> v;
            out.append(fromWire(v.variant()));
        }
        arg.endArray();
        return out;
    }
    // An unknown signature gives an invalid variant. Unlike in toWire, the container being read
    // keeps it, under its key or at its place.
    return {};
}

} // namespace

// Lives on the main thread and receives the bus signals there.
class DistributedNotificationReceiver : public QObject {
    Q_OBJECT
public:
    struct Observer {
        QPointer<QObject> owner;
        // Only compared, never dereferenced. When destroyed() is emitted the QPointer is already
        // null, so the address is what still identifies the owner.
        const QObject *ownerKey = nullptr;
        QString name;
        DistributedNotificationCenter::Handler handler;
        // Cleared under the receiver's mutex on removal, for delivery passes that already hold
        // this observer in their snapshot.
        bool active = true;
    };

    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;

public Q_SLOTS:
    void onPosted(const QString &name, const QVariantMap &wireInfo)
    {
        const QVariantMap userInfo = fromWire(QVariant(wireInfo)).toMap();
        // The handlers run from a copy with the mutex released, so a handler may itself add or
        // remove observers without deadlocking. The shared pointers keep an observer alive after
        // it has left the list.
        std::vector<std::shared_ptr<Observer>> snapshot;
        {
            std::lock_guard lock(mutex);
            for (const auto &o : observers) {
                if (o->name.isEmpty() || o->name == name)
                    snapshot.push_back(o);
            }
        }
        for (const auto &o : snapshot) {
            bool active;
            {
                std::lock_guard lock(mutex);
                // Read again before each call: if the first handler removes the second observer,
                // the second is skipped in this same pass.
                active = o->active;
            }
            if (active && o->owner)
                o->handler(name, userInfo);
        }
    }
};

struct DistributedNotificationCenter::Private {
    std::once_flag connectOnce;
    bool available = false;
    bool subscribed = false;
    std::mutex subscribeMutex;
    // Main thread; lives for the process, held where the leak checker sees it.
    inline static DistributedNotificationReceiver *receiver = nullptr;

    bool ensureBus()
    {
        // The outcome is settled once per centre. A bus that was missing at the first try is not
        // looked for again, and the warning appears once.
        std::call_once(connectOnce, [this] {
            QDBusConnection bus = QDBusConnection::sessionBus();
            available = bus.isConnected();
            if (!available)
                qWarning("Distributed notifications are off: no D-Bus session bus (%s)",
                         qPrintable(bus.lastError().message()));
        });
        return available;
    }

    // Makes sure the bus has our match rule before returning, so a
    // notification posted by another process right after is not missed.
    void subscribe()
    {
        // Held through the round trip below, so a second thread adding an observer meanwhile also
        // returns only after the match rule has been sent and the wait is over.
        std::lock_guard lock(subscribeMutex);
        if (subscribed || !ensureBus())
            return;
        subscribed = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        receiver = new DistributedNotificationReceiver;
        if (auto *app = QCoreApplication::instance())
            receiver->moveToThread(app->thread());
        // The empty service name accepts the signal from any sender, this process included.
        bus.connect(QString(), kPath, kInterface, kMember, receiver,
                    SLOT(onPosted(QString,QVariantMap)));
        roundTrip(bus);
    }

    static void roundTrip(QDBusConnection &bus)
    {
        // Messages on one connection are handled in order: once the bus has
        // answered this call it has also taken what was sent before it.
        QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        // The reply is not used, only waited for, and the calling thread blocks for five seconds
        // at most.
        bus.call(ping, QDBus::Block, 5000);
    }
};

DistributedNotificationCenter &DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter center;
    return center;
}

DistributedNotificationCenter::DistributedNotificationCenter() : d(std::make_unique<Private>()) {}

// Defined here because unique_ptr needs the complete Private to delete it.
DistributedNotificationCenter::~DistributedNotificationCenter() = default;

bool DistributedNotificationCenter::isAvailable() const
{
    return d->ensureBus();
}

void DistributedNotificationCenter::addObserver(QObject *owner, const QString &name, Handler handler)
{
    if (!owner || !handler)
        return;
    d->subscribe();
    if (!d->receiver)
        return; // no bus: nothing will ever arrive
    auto observer = std::make_shared<DistributedNotificationReceiver::Observer>();
    observer->owner = owner;
    observer->ownerKey = owner;
    observer->name = name;
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(d->receiver->mutex);
        d->receiver->observers.push_back(observer);
    }
    DistributedNotificationReceiver *receiver = d->receiver;
    const QObject *key = owner;
    // The direct connection removes the observers at once, in the thread that destroys the owner.
    // An owner registered three times has three such connections; the first to run clears all its
    // observers and the others find nothing.
    QObject::connect(owner, &QObject::destroyed, receiver, [receiver, key] {
        std::lock_guard lock(receiver->mutex);
        std::erase_if(receiver->observers, [key](const auto &o) {
            if (o->ownerKey != key)
                return false;
            o->active = false;
            return true;
        });
    }, Qt::DirectConnection);
}

void DistributedNotificationCenter::removeObserver(QObject *owner)
{
    if (!d->receiver || !owner)
        return;
    std::lock_guard lock(d->receiver->mutex);
    std::erase_if(d->receiver->observers, [owner](const auto &o) {
        if (o->ownerKey != owner)
            return false;
        // The flag changes in the same locked step as the list, so a running delivery sees the
        // removal before its next call.
        o->active = false;
        return true;
    });
}

void DistributedNotificationCenter::postNotification(const QString &name, const QVariantMap &userInfo)
{
    if (!d->ensureBus())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, kMember);
    // toWire turns even an empty dictionary into a valid map, so the signal has the string and map
    // arguments that onPosted takes.
    message << name << toWire(QVariant(userInfo)).toMap();
    if (!bus.send(message)) {
        qWarning("Distributed notification \"%s\" not sent: %s", qPrintable(name),
                 qPrintable(bus.lastError().message()));
        return;
    }
    // send only queues the message; the wait gives the bus time to take it before the caller may
    // exit.
    Private::roundTrip(bus);
}

} // namespace tw

#include "DistributedNotificationCenter.moc"
