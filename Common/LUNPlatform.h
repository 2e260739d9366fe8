#pragma once
// Machine identity: serial number and platform UUID from the firmware's DMI
// tables (the UUID falls back to the machine id), and an IPv4 address of the
// network interfaces. Class operations; any thread.

#include "LUNCommonExport.h"

#include <QString>
#include <optional>

class LUNCOMMON_EXPORT LUNPlatform {
public:
    static std::optional<QString> serialNumber();
    static std::optional<QString> UUID();
    // The last IPv4 address of the interface list (loopback included), or
    // "error" when the list cannot be read or holds none.
    static QString IP();
};
