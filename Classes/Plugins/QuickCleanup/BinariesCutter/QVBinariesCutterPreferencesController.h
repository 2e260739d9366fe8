#pragma once
// The folders the universal-binary cleaner searches for bundles to thin,
// stored under "ListOfFoldersForSearchBinaries" (keyed archive of the paths;
// the local Applications folder by default; an emptied list stays empty).
// Additions and removals are saved at once.
//
// Logic only; the pane widget shows it. Main thread. The defaults object
// must outlive the controller.

#include "OPXSearchFoldersList.h"
#include "core/Preferences/OPXPreferencesPane.h"

#include <QObject>

class QVBinariesCutterPreferencesController : public QObject, public OPXPreferencesPane {
    Q_OBJECT
public:
    // Over the standard defaults.
    explicit QVBinariesCutterPreferencesController(QObject *parent = nullptr);
    explicit QVBinariesCutterPreferencesController(tw::UserDefaults &defaults, QObject *parent = nullptr);

    QStringList listOfFoldersForSearchBinaries() const { return m_folders.folders(); }

    void readAndSetSettingsFromSavedSettings();
    void saveSettings() override;
    // Appends the folder unless listed; saves either way.
    bool addFolderForSearchBinaries(const QString &path);
    // Answers the row to select next.
    int removeFolderForSearchBinaries(int row);

signals:
    void foldersChanged();

private:
    OPXSearchFoldersList m_folders;
};
