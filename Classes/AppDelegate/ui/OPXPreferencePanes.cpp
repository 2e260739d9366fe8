#include "Classes/AppDelegate/ui/OPXPreferencePanes.h"

#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinariesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/QVBinariesCutterPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/ui/QVLanguagesCutterPreferencesPane.h"
#include "Platform/Foundation/Dispatch.h"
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
    OPXGeneralPreferencesStorage &storage = *facade->generalPreferencesController();
    m_general = new OPXGeneralPreferencesPaneModel(storage, tw::UserDefaults::standard(), nullptr, this);
    if (storage.isMenuApplicationEnabled()) {
        m_registration = std::make_unique<tw::dispatch::SerialQueue>(QStringLiteral("MenuApplicationRegistration"));
        OPXGeneralPreferencesPaneModel *model = m_general;
        m_registration->async([model] { model->registerMenuApplicationAtStart(); });
        // The registration works on the facade's general settings, which go
        // with the facade: it ends first.
        connect(facade, &QObject::destroyed, this, &OPXPreferencePanes::waitForStartRegistration);
    }

    m_binaries = new QVBinariesCutterPreferencesController(this);
    facade->setPane(QVPellamyPreferencesController::Pane::BinariesCutter, m_binaries);
    m_languages = new QVLanguagesCutterPreferencesController(this);
    m_languages->setUp();
    facade->setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, m_languages);
    m_duplicates = new QVDuplicatesPreferencesController(this);
    facade->setPane(QVPellamyPreferencesController::Pane::Duplicates, m_duplicates);
}

OPXPreferencePanes::~OPXPreferencePanes()
{
    m_registration.reset(); // ends the registration before the model goes
}

void OPXPreferencePanes::waitForStartRegistration()
{
    if (m_registration)
        m_registration->sync([] {});
}

void OPXPreferencePanes::installViews(QVPellamyPreferencesWindow *window)
{
    if (!window)
        return;
    waitForStartRegistration();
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
    auto *panes = new OPXPreferencePanes(facade);
    QVPellamyPreferencesWindow::setPaneViewsMaker([panes = QPointer<OPXPreferencePanes>(panes)](
                                                      QVPellamyPreferencesWindow *window) {
        if (panes)
            panes->installViews(window);
    });
    return panes;
}
