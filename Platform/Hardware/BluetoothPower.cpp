/*
 * Answers power and pairing questions from BlueZ over the system bus, falling back to rfkill for
 * power when BlueZ or an adapter is not there. Each Linux query fetches BlueZ's whole object tree
 * again, so no power or device state is kept between calls. Setting the power on Linux posts
 * nothing by itself: the notification comes back through PropertiesChanged to the relay, and only
 * once startPowerNotifications() has connected it. The fake keeps its state behind a mutex and
 * posts directly from its setter.
 */
#include "Platform/Hardware/BluetoothPower.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/BluetoothPowerRelay.h"
#include "Platform/Hardware/RFKill.h"
#include "Platform/Hardware/SystemBusService.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

namespace tw {
namespace {

const QString kBlueZ = QStringLiteral("org.bluez");
const QString kAdapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString kDeviceInterface = QStringLiteral("org.bluez.Device1");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// path → interface → properties, from BlueZ's object manager.
using ManagedObjects = QMap<QString, QMap<QString, QVariantMap>>;

// Blocks the calling thread for up to five seconds. A failed call, an empty reply or an unexpected
// type gives an empty map, which the callers treat as no adapter and no devices.
ManagedObjects managedObjects()
{
    ManagedObjects objects;
    QDBusMessage call = QDBusMessage::createMethodCall(kBlueZ, QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().at(0).canConvert<QDBusArgument>())
        return objects;
    const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
    // The streaming below relies on exactly this nesting (object path, interface name, property
    // name, variant), so other signatures are turned away before the first beginMap().
    if (argument.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        QMap<QString, QVariantMap> interfaces;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString name;
            QVariantMap properties;
            argument.beginMapEntry();
            // The innermost a{sv} is read in one step as a QVariantMap, so only the two outer
            // levels are walked by hand. Each begin call needs its matching end call before the
            // next sibling can be read.
            argument >> name >> properties;
            argument.endMapEntry();
            interfaces.insert(name, properties);
        }
        argument.endMap();
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();
    return objects;
}

QString firstAdapterPath(const ManagedObjects &objects)
{
    // QMap iterates in key order, so the first adapter is the one with the lowest path: of
    // /org/bluez/hci0 and /org/bluez/hci1 it is hci0. Reading and setting the power therefore pick
    // the same one while the adapters stay the same.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it.value().contains(kAdapterInterface))
            return it.key();
    }
    return {};
}

bool hasBlueZ(bool useSystemBus)
{
    // The flag is tested first, so with it false the bus is not asked at all.
    return useSystemBus && systemBusHasService(kBlueZ);
}

} // namespace

void postBluetoothControllerPowerChanged(bool poweredOn)
{
    NotificationCenter::defaultCenter().postNotification(
        poweredOn ? kBluetoothControllerPoweredOnNotification : kBluetoothControllerPoweredOffNotification);
}

BluetoothPowerLinux::BluetoothPowerLinux(bool useSystemBus)
    : m_useSystemBus(useSystemBus)
{
}

BluetoothPowerLinux::~BluetoothPowerLinux() = default;

bool BluetoothPowerLinux::controllerPowered() const
{
    if (hasBlueZ(m_useSystemBus)) {
        const ManagedObjects objects = managedObjects();
        const QString adapter = firstAdapterPath(objects);
        // BlueZ can run without an adapter; that case goes on to rfkill. When an adapter exists
        // its answer is final, and a missing "Powered" reads as false.
        if (!adapter.isEmpty())
            return objects.value(adapter).value(kAdapterInterface).value(QStringLiteral("Powered")).toBool();
    }
    // When rfkill has no answer for Bluetooth, the controller counts as off.
    return rfkill::radioPowered(rfkill::RadioType::Bluetooth).value_or(false);
}

void BluetoothPowerLinux::setControllerPowered(bool on)
{
    if (hasBlueZ(m_useSystemBus)) {
        const QString adapter = firstAdapterPath(managedObjects());
        if (!adapter.isEmpty()) {
            QDBusInterface properties(kBlueZ, adapter, kPropertiesInterface, QDBusConnection::systemBus());
            // Set takes its value as a D-Bus variant, hence the QDBusVariant wrapper; a bare bool
            // would go out with signature "b" and not match the method.
            const QDBusMessage reply = properties.call(QStringLiteral("Set"), kAdapterInterface,
                                                       QStringLiteral("Powered"), QVariant::fromValue(QDBusVariant(on)));
            // Only a proper reply ends here. An error or a timeout falls through to the rfkill
            // switch.
            if (reply.type() == QDBusMessage::ReplyMessage)
                return;
        }
    }
    rfkill::setRadioPowered(rfkill::RadioType::Bluetooth, on);
}

QStringList BluetoothPowerLinux::favoriteDevices() const
{
    QStringList devices;
    if (!hasBlueZ(m_useSystemBus))
        return devices;
    const ManagedObjects objects = managedObjects();
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // An object without Device1, such as the adapter itself, gives an empty map whose "Paired"
        // reads as false, so it is skipped.
        const QVariantMap device = it.value().value(kDeviceInterface);
        if (device.value(QStringLiteral("Paired")).toBool())
            devices.append(device.value(QStringLiteral("Address")).toString());
    }
    return devices;
}

void BluetoothPowerLinux::startPowerNotifications()
{
    // m_receiver doubles as the started flag. It stays null when BlueZ is absent, so a later call
    // can still connect.
    if (m_receiver || !hasBlueZ(m_useSystemBus))
        return;
    m_receiver = std::make_unique<BluetoothPowerRelay>();
    // Every adapter's changes; the relay keeps the power changes of adapters.
    QDBusConnection::systemBus().connect(kBlueZ, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                                         m_receiver.get(), SLOT(propertiesChanged(QDBusMessage)));
}

void BluetoothPowerRelay::propertiesChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The signal carries the interface name first and the changed properties second. Devices send
    // it too, so the name has to be checked.
    if (arguments.size() < 2 || arguments.at(0).toString() != kAdapterInterface)
        return;
    // The dictionary arrives still marshalled, and qdbus_cast unpacks it. A change of
    // "Discovering" alone has no "Powered" key and posts nothing.
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto powered = changed.constFind(QStringLiteral("Powered"));
    if (powered != changed.cend())
        postBluetoothControllerPowerChanged(powered->toBool());
}

bool BluetoothPowerFake::controllerPowered() const
{
    QMutexLocker lock(&m_mutex);
    return m_on;
}

void BluetoothPowerFake::setControllerPowered(bool on)
{
    bool changed;
    {
        // The inner scope releases the mutex before the post. An observer that called
        // controllerPowered() during the post would otherwise deadlock, since QMutex is not
        // recursive by default.
        QMutexLocker lock(&m_mutex);
        changed = m_on != on;
        m_on = on;
        // Counts calls, not changes: switching on twice from off adds 2 here but posts one
        // notification.
        ++m_setCalls;
    }
    if (changed)
        postBluetoothControllerPowerChanged(on);
}

QStringList BluetoothPowerFake::favoriteDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

void BluetoothPowerFake::setFavoriteDevices(const QStringList &devices)
{
    QMutexLocker lock(&m_mutex);
    m_devices = devices;
}

int BluetoothPowerFake::setPowerCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_setCalls;
}

} // namespace tw
