#include "LUNCommonExport.h"

// The library's version, for diagnostics.
LUNCOMMON_EXPORT const char *LUNCommonVersion()
{
    return TIDEWELL_SHORT_VERSION;
}
