#include "Platform/Hardware/WiFiPower.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/RFKill.h"
#include "Platform/Hardware/SystemBusService.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>

namespace tw {
namespace {

const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");

// Built in the return statement because a QDBusInterface, being a QObject, can be neither copied
// nor moved.
QDBusInterface networkManagerProperties()
{
    return QDBusInterface(kNetworkManager, kNetworkManagerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QDBusConnection::systemBus());
}

} // namespace

QStringList WiFiPowerLinux::interfaceNames() const
{
    const QDir root(HardwareRoots::current().sys + QStringLiteral("/class/net"));
    QStringList names;
    const auto entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : entries) {
        const QDir entry(root.filePath(name));
        // Either entry is enough; an interface with neither, such as loopback, is left out.
        if (entry.exists(QStringLiteral("wireless")) || entry.exists(QStringLiteral("phy80211")))
            names.append(name);
    }
    return names;
}

bool WiFiPowerLinux::powerOn() const
{
    if (m_useSystemBus && systemBusHasService(kNetworkManager)) {
        QDBusInterface properties = networkManagerProperties();
        const QDBusReply<QDBusVariant> reply =
            properties.call(QStringLiteral("Get"), kNetworkManager, QStringLiteral("WirelessEnabled"));
        // A valid answer is final, even false; rfkill is read only after an error.
        if (reply.isValid())
            return reply.value().variant().toBool();
    }
    // No switch at all: nothing blocks the radio.
    return rfkill::radioPowered(rfkill::RadioType::WLAN).value_or(true);
}

void WiFiPowerLinux::setPower(bool on)
{
    if (m_useSystemBus && systemBusHasService(kNetworkManager)) {
        QDBusInterface properties = networkManagerProperties();
        // Set takes its value as a D-Bus variant, hence the QDBusVariant wrapper; a bare bool
        // would change the call's signature.
        const QDBusMessage reply = properties.call(QStringLiteral("Set"), kNetworkManager,
                                                   QStringLiteral("WirelessEnabled"),
                                                   QVariant::fromValue(QDBusVariant(on)));
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    rfkill::setRadioPowered(rfkill::RadioType::WLAN, on);
}

QStringList WiFiPowerFake::interfaceNames() const
{
    QMutexLocker lock(&m_mutex);
    return m_names;
}

bool WiFiPowerFake::powerOn() const
{
    QMutexLocker lock(&m_mutex);
    return m_on;
}

void WiFiPowerFake::setPower(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_on = on;
    // Counts calls, not changes: setting the same state twice adds 2.
    ++m_setCalls;
}

void WiFiPowerFake::setInterfaceNames(const QStringList &names)
{
    QMutexLocker lock(&m_mutex);
    m_names = names;
}

int WiFiPowerFake::setPowerCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_setCalls;
}

} // namespace tw
