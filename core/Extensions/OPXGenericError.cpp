/*
 * Builds the shared generic errors. Their descriptions are translated on each call, so tell them
 * apart by code, not by text.
 */
#include "core/Extensions/OPXGenericError.h"

#include "Platform/Foundation/StringTable.h"

namespace OPX_Generic {

tw::Error OPX_canceled()
{
    return tw::Error(kOPXErrorDomain, 1, tw::localizedString(QStringLiteral("The operation was canceled")));
}

tw::Error OPX_cannotComplete()
{
    return tw::Error(kOPXErrorDomain, 2, tw::localizedString(QStringLiteral("The operation couldn't be completed")));
}

} // namespace OPX_Generic
