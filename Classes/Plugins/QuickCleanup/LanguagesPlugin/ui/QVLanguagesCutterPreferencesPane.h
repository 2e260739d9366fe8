#pragma once
// The languages pane of the preferences window: the languages with their
// "retain" marks (languages of the enabled keyboard layouts are retained by
// default and cannot be unmarked), a search field that filters them by name,
// and the folders the languages cleaner searches, with add and remove.
// Holds its settings controller and registers it with the preferences facade
// (which saves it with the other panes) for as long as the pane lives; or,
// made with installView, shows a controller installed (and set up) at
// start-up without owning or registering it. Main thread.

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

class OPXSearchFoldersView;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QVLanguagesCutterPreferencesController;
class QVPellamyPreferencesController;
class QVPellamyPreferencesWindow;

// The language list as a table: column 0 the retain mark (checkable), column 1
// the language's name. Edits go to the controller.
class OPXLanguagesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit OPXLanguagesTableModel(QVLanguagesCutterPreferencesController *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVLanguagesCutterPreferencesController *m_controller;
};

class QVLanguagesCutterPreferencesPane : public QWidget {
    Q_OBJECT
public:
    static QString identifier() { return QStringLiteral("PreferencesLanguageCleaner"); }
    // Creates the pane over the facade and puts it into the window's slot.
    static QVLanguagesCutterPreferencesPane *install(QVPellamyPreferencesWindow *window,
                                                     QVPellamyPreferencesController *facade);

    // Puts a pane over `controller` into the window's slot. The controller is
    // the one installed with the facade and set up at start-up: the pane
    // neither owns nor registers it, and it must outlive the pane.
    static QVLanguagesCutterPreferencesPane *installView(QVPellamyPreferencesWindow *window,
                                                         QVLanguagesCutterPreferencesController *controller);

    // `controller` becomes a child of the pane and is set up; `facade` may be null.
    QVLanguagesCutterPreferencesPane(QVLanguagesCutterPreferencesController *controller,
                                     QVPellamyPreferencesController *facade, QWidget *parent = nullptr);
    ~QVLanguagesCutterPreferencesPane() override;

    QVLanguagesCutterPreferencesController *controller() const { return m_controller; }
    OPXSearchFoldersView *foldersView() const { return m_folders; }
    QTableView *languagesView() const { return m_languages; }
    QLineEdit *searchTextField() const { return m_search; }
    QSortFilterProxyModel *languagesController() const { return m_filter; }

    void addFolderForSearchLocalizableStrings();
    void removeFolderForSearchLocalizableStrings();
    void folderChosen(const QString &path);

protected:
    // The session's keyboard layouts are read afresh each time the pane opens;
    // the table is given its model when the pane first opens.
    void showEvent(QShowEvent *event) override;

private:
    QVLanguagesCutterPreferencesPane(QVLanguagesCutterPreferencesController *controller,
                                     QVPellamyPreferencesController *facade, bool ownsController, QWidget *parent);
    void reloadInterface();

    QVLanguagesCutterPreferencesController *m_controller = nullptr;
    QPointer<QVPellamyPreferencesController> m_facade;
    QLabel *m_languageLabel = nullptr;
    QLineEdit *m_search = nullptr;
    QTableView *m_languages = nullptr;
    OPXLanguagesTableModel *m_model = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
    OPXSearchFoldersView *m_folders = nullptr;
};
