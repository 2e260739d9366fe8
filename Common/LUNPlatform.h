#pragma once
// Machine identity: the serial number from the firmware's DMI tables, this
// computer's identifier as Tidewell gives it (derived for Tidewell alone from
// the firmware's platform UUID or the machine ID, never one of them), and an
// IPv4 address of the network interfaces. Class operations; any thread.

#include "LUNCommonExport.h"

#include <QByteArray>
#include <QString>
#include <optional>

class LUNCOMMON_EXPORT LUNPlatform {
public:
    static std::optional<QString> serialNumber();
    // The identifier Tidewell sends (tw::platformIdentifier with
    // identifierKey()): upper-case UUID form, the same on every start on this
    // machine; none when the machine has no readable identity.
    static std::optional<QString> UUID();
    // Tidewell's fixed key for that identifier.
    static QByteArray identifierKey();
    // The last IPv4 address of the interface list (loopback included), or
    // "error" when the list cannot be read or holds none.
    static QString IP();
};
