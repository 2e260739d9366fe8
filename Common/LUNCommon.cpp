/*
 * Defines the version number and version string as C symbols; LUNCommonVersion answers
 * TIDEWELL_SHORT_VERSION, independently of both.
 */
#include "Common/LUNCommonVersion.h"

extern "C" {
const double LUNCommonVersionNumber = 1.0;
const unsigned char LUNCommonVersionString[] =
    "@(#)PROGRAM:LUNCommon  PROJECT:LUNCommon-1\n";
}

// The library's version, for diagnostics.
LUNCOMMON_EXPORT const char *LUNCommonVersion()
{
    return TIDEWELL_SHORT_VERSION;
}
