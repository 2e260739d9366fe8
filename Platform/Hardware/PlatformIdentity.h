#pragma once
// The machine's identity as the kernel's DMI tables give it: the product
// serial number and the platform UUID. The UUID falls back to the systemd
// machine id (/etc/machine-id, formatted as a UUID) when the firmware gives
// none or the table is unreadable (product_serial and product_uuid are
// readable by root only on most systems).
//
// Stateless; any thread. Roots come from HardwareRoots.

#include <QString>
#include <optional>

namespace tw {

std::optional<QString> platformSerialNumber();
// Upper-case, 8-4-4-4-12 hexadecimal groups.
std::optional<QString> platformUUID();
// "0123…ef" (32 hexadecimal digits) → "01234567-89AB-…"; nullopt for anything else.
std::optional<QString> uuidFromMachineId(const QString &machineId);

} // namespace tw
