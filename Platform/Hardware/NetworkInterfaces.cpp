/*
 * Walks the linked list that getifaddrs() allocates and turns its IPv4 entries into text. The
 * strings are copies, so they outlive the list, which is freed before returning.
 */
#include "Platform/Hardware/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace tw {

std::optional<QStringList> interfaceIPv4Addresses()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    QStringList result;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so this is tested before the family
        // is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            result.append(QString::fromLatin1(text));
    }
    ::freeifaddrs(list);
    return result;
}

} // namespace tw
