/*
 * Builds the settings behind the preference panes at start-up and puts widgets over them once the
 * preferences window is made. The constructor gives three controllers to the facade and keeps the
 * general settings object to itself. installViews() works on those same objects, so the window and
 * the tools share one set of settings.
 */
#include "Classes/AppDelegate/ui/OPXPreferencePanes.h"

#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinariesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/QVBinariesCutterPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/ui/QVLanguagesCutterPreferencesPane.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "core/ui/Preferences/General/QVGeneralPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <QPointer>

OPXPreferencePanes::OPXPreferencePanes(QVPellamyPreferencesController *facade)
    : QObject(facade)
{
    // The facade must already have its general storage, as the pointer is dereferenced without a
    // test.
    OPXGeneralPreferencesStorage &storage = *facade->generalPreferencesController();
    m_general = new OPXGeneralPreferencesPaneModel(storage, tw::UserDefaults::standard(), nullptr, this);
    m_general->registerMenuApplicationAtStart();

    m_binaries = new QVBinariesCutterPreferencesController(this);
    facade->setPane(QVPellamyPreferencesController::Pane::BinariesCutter, m_binaries);
    m_languages = new QVLanguagesCutterPreferencesController(this);
    // Set up before it is handed over, so the facade never holds a languages controller that is
    // not ready.
    m_languages->setUp();
    facade->setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, m_languages);
    m_duplicates = new QVDuplicatesPreferencesController(this);
    facade->setPane(QVPellamyPreferencesController::Pane::Duplicates, m_duplicates);
}

OPXPreferencePanes::~OPXPreferencePanes() = default;

void OPXPreferencePanes::installViews(QVPellamyPreferencesWindow *window)
{
    if (!window)
        return;
    // Whether the bundle's volume can be unmounted is asked when the views are made, not at
    // start-up.
    window->setPaneView(QStringLiteral("PreferencesGeneral"),
                        new QVGeneralPreferencesController(
                            *m_general, OPXGeneralPreferencesPaneModel::mainBundleFileSystemIsUnmountable()));
    QVBinariesCutterPreferencesPane::installView(window, m_binaries);
    QVLanguagesCutterPreferencesPane::installView(window, m_languages);
    QVDuplicatesPreferencesPane::installView(window, m_duplicates);
}

OPXPreferencePanes *OPXInstallPreferencePanes(QVPellamyPreferencesController *facade)
{
    if (!facade)
        return nullptr;
    // Each call makes another panes object, so callers have to see to it that this runs once per
    // facade.
    auto *panes = new OPXPreferencePanes(facade);
    // The maker is stored outside the facade and may outlive it. The QPointer turns null when the
    // facade deletes the panes, and the maker then adds no views.
    QVPellamyPreferencesWindow::setPaneViewsMaker([panes = QPointer<OPXPreferencePanes>(panes)](
                                                      QVPellamyPreferencesWindow *window) {
        if (panes)
            panes->installViews(window);
    });
    return panes;
}
