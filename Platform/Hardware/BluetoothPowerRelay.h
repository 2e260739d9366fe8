#pragma once
// Receives BlueZ's PropertiesChanged signals for BluetoothPowerLinux and posts
// the controller power notifications. Lives on the thread that created it.

#include <QDBusMessage>
#include <QObject>

namespace tw {

class BluetoothPowerRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void propertiesChanged(const QDBusMessage &message);
};

} // namespace tw
