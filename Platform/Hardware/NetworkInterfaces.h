#pragma once
// IPv4 addresses of the machine's network interfaces, in the order the
// system lists them (getifaddrs; the loopback interface counts like any
// other). Any thread.

#include <QStringList>
#include <optional>

namespace tw {

// Dotted-decimal addresses; nullopt when the list cannot be read.
std::optional<QStringList> interfaceIPv4Addresses();

} // namespace tw
