#pragma once
// The Duplicates pane of the preferences window: the minimum size (a number
// and a unit) and the list of names and folders the search leaves out, with
// add (through the QVAddFolderNameForIgnoreController sheet) and remove.
// Holds its settings controller and registers it with the preferences facade
// as Pane::Duplicates for as long as the pane lives; or, made with
// installView, shows a controller installed at start-up without owning or
// registering it. Main thread.

#include <QPointer>
#include <QWidget>

class OPXSearchFoldersView;
class QComboBox;
class QLabel;
class QLineEdit;
class QVAddFolderNameForIgnoreController;
class QVDuplicatesPreferencesController;
class QVPellamyPreferencesController;
class QVPellamyPreferencesWindow;

class QVDuplicatesPreferencesPane : public QWidget {
    Q_OBJECT
public:
    static QString identifier() { return QStringLiteral("PreferencesDuplicatesFinder"); }
    // Creates the pane over the facade and puts it into the window's slot.
    static QVDuplicatesPreferencesPane *install(QVPellamyPreferencesWindow *window,
                                                QVPellamyPreferencesController *facade);

    // Puts a pane over `controller` into the window's slot. The controller is
    // the one installed with the facade at start-up: the pane neither owns
    // nor registers it, and it must outlive the pane.
    static QVDuplicatesPreferencesPane *installView(QVPellamyPreferencesWindow *window,
                                                    QVDuplicatesPreferencesController *controller);

    // `controller` becomes a child of the pane; `facade` may be null.
    QVDuplicatesPreferencesPane(QVDuplicatesPreferencesController *controller, QVPellamyPreferencesController *facade,
                                QWidget *parent = nullptr);
    ~QVDuplicatesPreferencesPane() override;

    QVDuplicatesPreferencesController *controller() const { return m_controller; }
    QLabel *sizeLabel() const { return m_sizeLabel; }
    QLineEdit *fileSizeTextField() const { return m_fileSizeTextField; }
    QComboBox *fileSizeUnitPopUpButton() const { return m_fileSizeUnitPopUpButton; }
    OPXSearchFoldersView *listView() const { return m_list; }
    // The sheet, made at the first add.
    QVAddFolderNameForIgnoreController *addFolderNameForIgnoreController() const { return m_sheet; }

    void addFolderForSearchLocalizableStrings();
    void removeFolderForSearchLocalizableStrings();
    void sheetAddFolderNameForIgnoreWindowDidEnd(int returnCode);

private:
    QVDuplicatesPreferencesPane(QVDuplicatesPreferencesController *controller, QVPellamyPreferencesController *facade,
                                bool ownsController, QWidget *parent);
    void calculateMinFileSizeInfo();
    void setMinFileSizeFromSavedSettings();
    void reloadInterface();

    QVDuplicatesPreferencesController *m_controller = nullptr;
    QPointer<QVPellamyPreferencesController> m_facade;
    QLabel *m_sizeLabel = nullptr;
    QLineEdit *m_fileSizeTextField = nullptr;
    QComboBox *m_fileSizeUnitPopUpButton = nullptr;
    OPXSearchFoldersView *m_list = nullptr;
    QVAddFolderNameForIgnoreController *m_sheet = nullptr;
};
