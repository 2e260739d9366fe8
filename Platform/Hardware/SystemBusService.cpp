/*
 * Asks the system bus anew on every call whether a service has an owner, and keeps, under a mutex,
 * just the set of names already reported missing, so that repeated calls log an absence once.
 */
#include "Platform/Hardware/SystemBusService.h"

#include <QDBusConnectionInterface>
#include <QMutex>
#include <QSet>
#include <QtGlobal>

namespace tw {

bool systemBusHasService(const QString &service)
{
    static QMutex mutex;
    static QSet<QString> reported;
    QDBusConnection bus = QDBusConnection::systemBus();
    const bool present = bus.isConnected() && bus.interface()
                         && bus.interface()->isServiceRegistered(service).value();
    if (!present) {
        QMutexLocker lock(&mutex);
        if (!reported.contains(service)) {
            reported.insert(service);
            qInfo("System service %s is not available; answering without it.", qPrintable(service));
        }
    }
    return present;
}

} // namespace tw
