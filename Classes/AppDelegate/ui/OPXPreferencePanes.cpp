#include "Classes/AppDelegate/ui/OPXPreferencePanes.h"

#include "Classes/Plugins/Duplicates/ui/QVDuplicatesPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/QVBinariesCutterPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/ui/QVLanguagesCutterPreferencesPane.h"
#include "core/ui/Preferences/General/QVGeneralPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

void OPXInstallPreferencePanes(QVPellamyPreferencesWindow *window, QVPellamyPreferencesController *facade)
{
    if (!window)
        return;
    window->setPaneView(QStringLiteral("PreferencesGeneral"), new QVGeneralPreferencesController);
    QVBinariesCutterPreferencesPane::install(window, facade);
    QVLanguagesCutterPreferencesPane::install(window, facade);
    QVDuplicatesPreferencesPane::install(window, facade);
}
