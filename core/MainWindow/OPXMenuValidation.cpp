/*
 * Compares the action with each known name exactly, case and colon included, and returns at the
 * first match. The visibility flags matter only to the window commands.
 */
#include "core/MainWindow/OPXMenuValidation.h"

bool OPXValidateMenuAction(const QString &action, const OPXMenuValidationState &state)
{
    if (action == QLatin1String("PellamyHelp:"))
        return true;
    if (action == QLatin1String("bringAllToFront:"))
        return state.mainWindowVisible || state.preferencesWindowVisible;
    if (action == QLatin1String("close:") || action == QLatin1String("zoom:") || action == QLatin1String("minimize:"))
        return state.mainWindowVisible;
    if (action == QLatin1String("checkForUpdates:") || action == QLatin1String("quitPellamy:"))
        return true;
    if (action == QLatin1String("noServicesApply:"))
        return false;
    if (action == QLatin1String("services:") || action == QLatin1String("preferences:")
        || action == QLatin1String("aboutPellamy:"))
        return true;
    // Reached by every name not matched above, an empty one included, so the caller's flag alone
    // decides.
    return state.respondsToAction;
}
