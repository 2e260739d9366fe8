#pragma once
// Version of the controls library.

#include "LUNCommonUIExport.h"

extern "C" {
LUNCOMMONUI_EXPORT extern const double LUNCommonUIVersionNumber;
LUNCOMMONUI_EXPORT extern const unsigned char LUNCommonUIVersionString[];
}
