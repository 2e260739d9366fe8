/*
 * Answers questions about the machine by passing them to the platform's hardware helpers, adding
 * only the fixed key and the fallback text.
 */
#include "Common/LUNPlatform.h"

#include "Platform/Hardware/NetworkInterfaces.h"
#include "Platform/Hardware/PlatformIdentity.h"

std::optional<QString> LUNPlatform::serialNumber()
{
    return tw::platformSerialNumber();
}

std::optional<QString> LUNPlatform::UUID()
{
    return tw::platformIdentifier(identifierKey());
}

QByteArray LUNPlatform::identifierKey()
{
    // Drawn at random once; it never changes, or every identifier would.
    return QByteArrayLiteral("\x1e\x4e\xcd\xc5\xc0\x7f\x60\x55\xe9\xec\x8b\x17\xc4\xd7\x56\x1d"
                             "\x03\x00\x5d\xc7\x4f\x50\x3b\xc8\x3b\x78\x8f\xc4\x9e\x9b\x07\xb4");
}

QString LUNPlatform::IP()
{
    const auto addresses = tw::interfaceIPv4Addresses();
    // An unreadable list and an empty one give the same text, so callers must compare with "error"
    // instead of testing for an empty string.
    if (!addresses || addresses->isEmpty())
        return QStringLiteral("error");
    return addresses->last();
}
