#pragma once
// The machine's identity as the kernel's DMI tables give it: the product
// serial number, and an identifier of this computer derived for one
// application.
//
// The identifier is a keyed hash (HMAC-SHA256, with the application's key) of
// the machine's own identity: the firmware's platform UUID (product_uuid,
// readable by root only on most systems), else the systemd machine ID
// (/etc/machine-id). Both are confidential (machine-id(5)): neither leaves
// this file, and what an application sends or shows is the hash, in UUID
// form, the same on every start on this machine, and unlike what another key
// gives. No identity readable, no identifier.
//
// Stateless; any thread. Roots come from HardwareRoots.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tw {

std::optional<QString> platformSerialNumber();

// Upper-case, 8-4-4-4-12 hexadecimal groups (a version 8 UUID: the first 128
// bits of the hash, with the version and variant bits set).
std::optional<QString> platformIdentifier(const QByteArray &applicationKey);

} // namespace tw
