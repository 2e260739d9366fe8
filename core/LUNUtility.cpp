/*
 * Passes the question straight to the platform layer and keeps nothing between calls.
 */
#include "core/LUNUtility.h"

#include "Platform/Hardware/HostName.h"

QString LUNUtility::computerName()
{
    return tw::computerName();
}
