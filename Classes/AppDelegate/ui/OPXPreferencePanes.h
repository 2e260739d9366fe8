#pragma once
// The real panes of the preferences window, in two halves.
//
// The settings side is installed at start-up, before any tool: the General
// pane's settings object registers the status-menu helper's login item again
// while its switch is on; the universal-binary folders, languages (set up)
// and Duplicates controllers are registered with the preferences facade,
// whose cleaners, duplicates search and saving at quit read them. All of it
// belongs to an OPXPreferencePanes object, a child of the facade.
//
// The views (widgets) are made only when the shared preferences window is
// first asked for: OPXInstallPreferencePanes leaves a pane-views maker with
// QVPellamyPreferencesWindow, which puts the four panes, over the settings
// installed at start-up, into the window when it is made.
//
// Main thread.

#include <QObject>

class OPXGeneralPreferencesPaneModel;
class QVBinariesCutterPreferencesController;
class QVDuplicatesPreferencesController;
class QVLanguagesCutterPreferencesController;
class QVPellamyPreferencesController;
class QVPellamyPreferencesWindow;

class OPXPreferencePanes : public QObject {
    Q_OBJECT
public:
    // Installs the settings side over `facade` (which becomes the parent).
    explicit OPXPreferencePanes(QVPellamyPreferencesController *facade);
    ~OPXPreferencePanes() override;

    // Puts the four pane views over these settings into `window`, which owns
    // them; replaces the views it had.
    void installViews(QVPellamyPreferencesWindow *window);

    QVBinariesCutterPreferencesController *binariesController() const { return m_binaries; }

private:
    OPXGeneralPreferencesPaneModel *m_general = nullptr;
    QVBinariesCutterPreferencesController *m_binaries = nullptr;
    QVLanguagesCutterPreferencesController *m_languages = nullptr;
    QVDuplicatesPreferencesController *m_duplicates = nullptr;
};

// Start-up: installs the panes' settings over `facade` and has the shared
// preferences window, when first asked for, made with the views of these
// panes. Answers the installed settings (owned by the facade).
OPXPreferencePanes *OPXInstallPreferencePanes(QVPellamyPreferencesController *facade);
