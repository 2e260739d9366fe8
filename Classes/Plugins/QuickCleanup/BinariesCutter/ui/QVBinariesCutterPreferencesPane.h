#pragma once
// The universal-binary folders pane of the preferences window: the folders
// the universal-binary cleaner searches, with add and remove. Holds its
// settings controller and registers it with the preferences facade (which
// saves it with the other panes) for as long as the pane lives. Main thread.

#include <QPointer>
#include <QWidget>

class OPXSearchFoldersView;
class QVBinariesCutterPreferencesController;
class QVPellamyPreferencesController;
class QVPellamyPreferencesWindow;

class QVBinariesCutterPreferencesPane : public QWidget {
    Q_OBJECT
public:
    // The toolbar identifier of the pane's slot in the preferences window.
    static QString identifier() { return QStringLiteral("PreferencesBinaryCleanup"); }
    // Creates the pane over the facade and puts it into the window's slot.
    static QVBinariesCutterPreferencesPane *install(QVPellamyPreferencesWindow *window,
                                                    QVPellamyPreferencesController *facade);

    // Puts a pane over `controller` into the window's slot. The controller is
    // the one installed with the facade at start-up: the pane neither owns
    // nor registers it, and it must outlive the pane.
    static QVBinariesCutterPreferencesPane *installView(QVPellamyPreferencesWindow *window,
                                                        QVBinariesCutterPreferencesController *controller);

    // `controller` becomes a child of the pane; `facade` may be null.
    QVBinariesCutterPreferencesPane(QVBinariesCutterPreferencesController *controller,
                                    QVPellamyPreferencesController *facade, QWidget *parent = nullptr);
    ~QVBinariesCutterPreferencesPane() override;

    QVBinariesCutterPreferencesController *controller() const { return m_controller; }
    OPXSearchFoldersView *foldersView() const { return m_folders; }

    void addFolderForSearchBinaries();
    void removeFolderForSearchBinaries();
    // A folder chosen in the panel: refused with the panel's error when it is
    // not on a local disk, else added.
    void folderChosen(const QString &path);

private:
    QVBinariesCutterPreferencesPane(QVBinariesCutterPreferencesController *controller,
                                    QVPellamyPreferencesController *facade, bool ownsController, QWidget *parent);
    void reloadInterface();

    QVBinariesCutterPreferencesController *m_controller = nullptr;
    QPointer<QVPellamyPreferencesController> m_facade;
    OPXSearchFoldersView *m_folders = nullptr;
};
