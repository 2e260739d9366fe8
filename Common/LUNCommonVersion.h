#pragma once
// The library's own version, as the loader and diagnostics read it.

#include "LUNCommonExport.h"

extern "C" {
LUNCOMMON_EXPORT extern const double LUNCommonVersionNumber;
LUNCOMMON_EXPORT extern const unsigned char LUNCommonVersionString[];
}
