/*
 * Gets one position from GeoClue2 over the system bus, or from whatever source an installed
 * factory supplies. start() obtains a client object, sets its properties, subscribes to its signal
 * and then starts it. The signal arrives through GeoClueReceiver, whose handler reads the
 * coordinates, stops the client and then passes them to the caller. The calls made by start() wait
 * for their replies, so a failure is reported before start() returns.
 */
#include "Platform/Location/LocationSource.h"

#include "Platform/Hardware/SystemBusService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QMutex>
#include <QObject>
#include <QPointer>

namespace tw {

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString kClientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr unsigned kAccuracyExact = 8;

// Guards g_factory, which is read and replaced under this lock.
QMutex g_factoryMutex;
std::function<std::shared_ptr<LocationSource>()> g_factory;

} // namespace

// Receives the client's LocationUpdated signal.
class GeoClueReceiver : public QObject {
    Q_OBJECT
public:
    // Empty while no fix is awaited; a signal that still comes in then is ignored.
    std::function<void(const QDBusObjectPath &)> onUpdate;
public Q_SLOTS:
    void locationUpdated(const QDBusObjectPath &, const QDBusObjectPath &now)
    {
        // A copy: the handler may stop the source, which drops onUpdate.
        const auto handler = onUpdate;
        if (handler)
            handler(now);
    }
};

LocationSource::~LocationSource() = default;

std::shared_ptr<LocationSource> LocationSource::create()
{
    QMutexLocker lock(&g_factoryMutex);
    // The factory runs with the lock held and QMutex is not recursive, so a factory must not call
    // create() or setFactory() itself.
    if (g_factory)
        return g_factory();
    return std::make_shared<GeoClueLocationSource>();
}

void LocationSource::setFactory(std::function<std::shared_ptr<LocationSource>()> factory)
{
    QMutexLocker lock(&g_factoryMutex);
    g_factory = std::move(factory);
}

// clientPath is set from a successful GetClient until stop(), and marks that there is something to
// undo. running becomes true only after Start has succeeded, and decides whether stop() sends
// Stop.
struct GeoClueLocationSource::Private {
    QString clientPath;
    GeoClueReceiver receiver;
    bool running = false;
};

GeoClueLocationSource::GeoClueLocationSource()
    : d(std::make_unique<Private>())
{
}

GeoClueLocationSource::~GeoClueLocationSource()
{
    // Ends the subscription while the receiver, which lives in Private, still exists.
    stop();
}

bool GeoClueLocationSource::isEnabled() const
{
    // GeoClue2 is usually started by the bus when first asked, so a service
    // the bus can start counts as there. Its own settings can switch location
    // off for every program: then it offers no accuracy at all.
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    const bool there = names
                       && (names->isServiceRegistered(kService).value()
                           || names->activatableServiceNames().value().contains(kService));
    if (!there)
        return systemBusHasService(kService); // false, said once in the log
    QDBusInterface manager(kService, kManagerPath, kManagerInterface, bus);
    const QVariant level = manager.property("AvailableAccuracyLevel");
    // A property that cannot be read is invalid and counts as switched off, as does level 0.
    return level.isValid() && level.toUInt() > 0;
}

void GeoClueLocationSource::start(Fix fix, Failure failure)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusInterface manager(kService, kManagerPath, kManagerInterface, bus);
    const QDBusReply<QDBusObjectPath> client = manager.call(QStringLiteral("GetClient"));
    // clientPath is still empty here, so there is nothing to stop.
    if (!client.isValid()) {
        failure();
        return;
    }
    d->clientPath = client.value().path();
    QDBusInterface properties(kService, d->clientPath, kPropertiesInterface, bus);
    // GeoClue2 wants the desktop id on the client before Start, so the properties are set first.
    properties.call(QStringLiteral("Set"), kClientInterface, QStringLiteral("DesktopId"),
                    QVariant::fromValue(QDBusVariant(QStringLiteral("com.zavrin.Tidewell"))));
    properties.call(QStringLiteral("Set"), kClientInterface, QStringLiteral("RequestedAccuracyLevel"),
                    QVariant::fromValue(QDBusVariant(kAccuracyExact)));
    d->receiver.onUpdate = [this, fix](const QDBusObjectPath &path) {
        QDBusInterface location(kService, path.path(), kLocationInterface, QDBusConnection::systemBus());
        const double latitude = location.property("Latitude").toDouble();
        const double longitude = location.property("Longitude").toDouble();
        // Stopping comes before the callback: the callback may call start() again, and a stop()
        // after it would tear down that new client. The coordinates are read earlier because they
        // belong to the client being stopped.
        stop();
        fix(latitude, longitude);
    };
    // Connected before Start, so an update sent right after it is not missed.
    bus.connect(kService, d->clientPath, kClientInterface, QStringLiteral("LocationUpdated"), &d->receiver,
                SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
    QDBusInterface clientInterface(kService, d->clientPath, kClientInterface, bus);
    const QDBusMessage started = clientInterface.call(QStringLiteral("Start"));
    if (started.type() == QDBusMessage::ErrorMessage) {
        // running is still false, so this drops the subscription and the path without sending
        // Stop.
        stop();
        failure();
        return;
    }
    d->running = true;
}

void GeoClueLocationSource::stop()
{
    // Makes repeated calls harmless, such as the destructor's after a fix has already stopped the
    // client.
    if (d->clientPath.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    // Needs the same path and slot as the connect in start(), so it has to run before clientPath
    // is cleared.
    bus.disconnect(kService, d->clientPath, kClientInterface, QStringLiteral("LocationUpdated"), &d->receiver,
                   SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
    if (d->running) {
        QDBusInterface client(kService, d->clientPath, kClientInterface, bus);
        // Does not wait for the reply, so neither the fix callback nor the destructor is held up
        // by the service.
        client.asyncCall(QStringLiteral("Stop"));
    }
    d->receiver.onUpdate = nullptr;
    d->running = false;
    d->clientPath.clear();
}

} // namespace tw

#include "LocationSource.moc"
