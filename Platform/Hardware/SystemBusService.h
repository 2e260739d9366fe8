#pragma once
// Reaching a service of the D-Bus system bus (NetworkManager, BlueZ,
// logind). When the bus or the service is absent the caller answers as if the
// hardware were missing; that is logged once per service, not on every call.

#include <QDBusConnection>
#include <QString>

namespace tw {

// True when the system bus is connected and `service` has an owner on it.
bool systemBusHasService(const QString &service);

} // namespace tw
