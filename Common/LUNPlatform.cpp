#include "Common/LUNPlatform.h"

#include "Platform/Hardware/NetworkInterfaces.h"
#include "Platform/Hardware/PlatformIdentity.h"

std::optional<QString> LUNPlatform::serialNumber()
{
    return tw::platformSerialNumber();
}

std::optional<QString> LUNPlatform::UUID()
{
    return tw::platformUUID();
}

QString LUNPlatform::IP()
{
    const auto addresses = tw::interfaceIPv4Addresses();
    if (!addresses || addresses->isEmpty())
        return QStringLiteral("error");
    return addresses->last();
}
