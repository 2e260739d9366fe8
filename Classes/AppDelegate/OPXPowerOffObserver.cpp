/*
 * Subscribes to logind's shutdown signal on construction and turns its true form into
 * willPowerOff(). If the bus or the subscription fails, m_observing stays false and the object
 * just stays silent.
 */
#include "Classes/AppDelegate/OPXPowerOffObserver.h"

#include <QDBusConnection>
#include <QLoggingCategory>

namespace {
// The warning threshold hides the debug messages below unless a logging rule enables them.
Q_LOGGING_CATEGORY(lcPowerOff, "tidewell.poweroff", QtWarningMsg)
}

OPXPowerOffObserver::OPXPowerOffObserver(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(lcPowerOff) << "No system bus; power-off will not be noticed";
        return;
    }
    // The slot is looked up by its text at run time, so renaming it or changing its parameter must
    // be repeated here.
    m_observing = bus.connect(QStringLiteral("org.freedesktop.login1"),
                              QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"),
                              QStringLiteral("PrepareForShutdown"), this,
                              SLOT(prepareForShutdown(bool)));
    if (!m_observing)
        qCDebug(lcPowerOff) << "Cannot watch logind; power-off will not be noticed";
}

void OPXPowerOffObserver::prepareForShutdown(bool starting)
{
    // The same signal with false says a planned shutdown was called off.
    if (starting)
        emit willPowerOff();
}
