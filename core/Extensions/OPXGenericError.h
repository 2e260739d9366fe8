#pragma once
// The main application's generic errors, in the domain "OPXErrorDomain" that
// several tools share. The description is the main bundle's translation of
// the English text; no other user-info. Any thread.

#include "Platform/Foundation/Error.h"

namespace OPX_Generic {

inline const QString kOPXErrorDomain = QStringLiteral("OPXErrorDomain");

// Code 1, "The operation was canceled".
tw::Error OPX_canceled();
// Code 2, "The operation couldn't be completed".
tw::Error OPX_cannotComplete();

} // namespace OPX_Generic
