/*
 * Defines the library's version number and string with C linkage.
 */
#include "CommonUI/LUNCommonUI.h"

extern "C" {
const double LUNCommonUIVersionNumber = 1.0;
const unsigned char LUNCommonUIVersionString[] = "@(#)PROGRAM:LUNCommonUI  PROJECT:LUNCommonUI-1\n";
}
