#pragma once
// The context menu commands of the result lists: reveal the files in the file
// manager, open the first one, or open it with one of the applications able
// to. The controller does not know the list: each time the menu opens it asks
// its data source for the paths to act on (the clicked row's, or the selected
// rows'), and enables each command from them. Launches go through the
// workspace service. Main thread.

#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenu;
class OPXTableMenuController;

class OPXTableMenuControllerDataSource {
public:
    virtual ~OPXTableMenuControllerDataSource() = default;
    // The absolute paths to act on; may be empty.
    virtual QStringList pathsForMenuController(OPXTableMenuController *controller) = 0;
};

class OPXTableMenuController : public QObject {
    Q_OBJECT
public:
    // The command an action carries (QAction::data()).
    enum Command { RevealInFinder = 1, Open, OpenWith, OpenWithApplication };

    explicit OPXTableMenuController(QObject *parent = nullptr);

    // Not owned.
    OPXTableMenuControllerDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(OPXTableMenuControllerDataSource *dataSource) { m_dataSource = dataSource; }
    QStringList paths() const { return m_paths; }
    void setPaths(const QStringList &paths) { m_paths = paths; }

    // Validates the menu's actions whenever it opens and runs their commands.
    void attachToMenu(QMenu *menu);

    // Asks the data source for the paths, then answers whether the action is
    // enabled (and sets it so). The Open With action gets a fresh submenu.
    bool validateMenuItem(QAction *action);

    void getPaths();
    QString firstPath() const { return m_paths.value(0); }
    bool isFirstExists() const;
    bool isAnyExists() const;

    // A new menu of the applications for the first path (caller owns it);
    // the default application stands alone above the others.
    QMenu *submenu(QWidget *parent = nullptr) const;
    QStringList arrangedApplicationsForPath(const QString &path) const;
    // Drops every application whose name equals an earlier one's.
    void filterApplications(QStringList &applications) const;
    QString nameForApplication(const QString &applicationPath) const;

    void revealInFinder();
    void open();
    void openWithApplication(const QString &applicationPath);

private:
    void perform(QAction *action);

    OPXTableMenuControllerDataSource *m_dataSource = nullptr;
    QStringList m_paths;
};
