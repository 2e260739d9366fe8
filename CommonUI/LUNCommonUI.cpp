#include "LUNCommonUIExport.h"

// The library's version, for diagnostics.
LUNCOMMONUI_EXPORT const char *LUNCommonUIVersion()
{
    return TIDEWELL_SHORT_VERSION;
}
