#pragma once
// How the self-uninstaller tells the product's other programs: distributed
// notifications on the session bus. Tests put a recorder in its place so
// their notices never reach programs that share the bus.

#include <QString>
#include <functional>

namespace KVUNotifications {

void post(const QString &name);
// nullptr restores the session bus.
void setPoster(std::function<void(const QString &name)> poster);

} // namespace KVUNotifications
