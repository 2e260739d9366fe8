#pragma once
// The application uninstaller: four tabs (Applications, Widgets, Preferences,
// Plugins), each a column browser over one tree of nodes, filled by four
// scans on the shared queue (the applications scan waits for the three
// others); a Rescan/Stop button, a Remove button and a Create Backup box.
//
// Removal takes the checked nodes of the visible tab (and, on the Applications
// tab, its fully checked applications) when the user confirms. The question
// names those applications and, of them, the running ones it will quit
// (QVUninstallerRemoval::applicationsTakenText), after its own text; from then the
// tabs, browsers, Rescan, Remove and the backup box stay disabled until the
// removal ends or the helper check refuses it. After the shared helper check,
// the applications taken that are running are asked to quit (a wait of at
// most 2 s, ended early when they are gone); then QVUninstallerRemoval moves
// the files into a restore point or removes them, and the tree loses every
// node that went. An application's launchers (desktop entries) that went
// take the lines of the user's MIME applications lists that name them along
// (tw::XdgHandlerStore::forgetDesktopIds). When the removal ends the header's
// info line says how many items went (naming the applications or other
// first-column items among them) and how much space came back (each path's
// size as the scan's walk found it, or, where part of a path stayed, what the
// helper removed of it), and a preview of a node that went is cleared.
//
// The screen (tabs, browsers, buttons) is made when the tool is first shown
// or first scans; the widget accessors are null and tabController() answers
// nullptr until then.
//
// Main thread. The tool owns its tab controllers, trees and timer.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"
#include "core/ui/Lists/OPXTableMenuController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QHash>
#include <QModelIndex>
#include <QTimer>
#include <QUrl>
#include <QPointer>
#include <functional>
#include <memory>

class OPXBottomBarView;
class OPXColoredButton;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXProgressBandStack;
class OPXUninstallerScanApplicationsOperation;
class QCheckBox;
class QTabWidget;
class QVBaseTabController;
class QVPellamyPreferencesController;
class QVUninstallerRemoval;

class QVZuriZodarezerazPlugin : public OPXPluginViewController, public OPXTableMenuControllerDataSource {
    Q_OBJECT

public:
    enum RescanTag { Scanning = 1, Idle = 2 };

    explicit QVZuriZodarezerazPlugin(QWidget *parent = nullptr);
    ~QVZuriZodarezerazPlugin() override;

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    void scan() override;
    void scanDidStart() override;
    void scanDidFinish() override;
    void stopScanFiles();
    void updateInterface();

    void rescanItems();
    void removeItems();
    void needToCreatBackupsCheckBox();
    void reloadNeedToCreateBackupsCheckBox();

    QHash<QString, QVFileSystemNode::Ptr> rootNodeObjects() const { return m_rootNodeObjects; }
    QVFileSystemNode::Ptr currentRootNode() const;
    QVFileSystemNode::Ptr applicationsRootNode() const { return m_rootNodeObjects.value(QStringLiteral("Applications")); }

    QString selectedTabIdentifier() const;
    void selectTab(const QString &identifier);
    bool isSelectedApplicationsTabItem() const { return selectedTabIdentifier() == QStringLiteral("Applications"); }
    bool isSelectedWidgetsTabItem() const { return selectedTabIdentifier() == QStringLiteral("Widgets"); }
    bool isSelectedPreferencesTabItem() const { return selectedTabIdentifier() == QStringLiteral("Preferences"); }
    bool isSelectedPluginsTabItem() const { return selectedTabIdentifier() == QStringLiteral("Plugins"); }

    // Whether the sidebar shows this tool: the main window's answer, or the
    // installed query (tests).
    bool isSelectedZuriZodarezerazPlugin() const;
    static void setSelectionQuery(std::function<bool()> query);
    // The settings facade the tool reads (the shared one unless set; tests).
    static void setPreferencesController(QVPellamyPreferencesController *controller);

    QStringList pathsForMenuController(OPXTableMenuController *controller) override;
    void setMenuIndex(const QModelIndex &index) { m_menuIndex = index; }

    OPXColoredButton *rescanButton() const { return m_rescanButton; }
    OPXColoredButton *removeButton() const { return m_removeButton; }
    QCheckBox *backupCheckbox() const { return m_backupCheckbox; }
    QTabWidget *tabView() const { return m_tabView; }
    QVBaseTabController *tabController(const QString &identifier) const;
    QVBaseTabController *currentTabController() const;
    QTimer *reloadBrowserTimer() const { return m_reloadBrowserTimer; }
    OPXProgressBandStack *bandStack() const { return m_stack; }
    bool hasRunningScan() const { return m_mostHardOperation != nullptr; }
    // The applications whose bundles a removal confirmed now would take: on
    // the Applications tab, those fully checked (by their own box or because
    // every one of their files is); a mixed one is not taken.
    QList<QVFileSystemNode::Ptr> applicationsTaken() const;
    // Applications asked to quit by the last removal.
    QList<QUrl> applicationsAskedToQuit() const { return m_askedToQuit; }
    // The line the header shows after the last removal: what went and the
    // space it freed (empty before the first removal).
    QString removalSummary() const { return m_removalSummary; }

signals:
    // The helper check refused a removal; the alert shows the reason.
    void removalRefused(const QString &reason);
    void removalFinished();

protected:
    void loadView() override;
    void showEvent(QShowEvent *event) override;

private:
    void continueRemoval();
    void quitCheckedApplications(const QList<QVFileSystemNode::Ptr> &nodes, const QList<QUrl> &applications);
    void performRemoval(const QList<QVFileSystemNode::Ptr> &nodes);
    void finishedRemoveItems();
    void setControlsRemoving(bool removing);
    void showBand(const QString &text);
    void hideBand();
    void setRescanState(RescanTag tag, const QString &title);

    QHash<QString, QVFileSystemNode::Ptr> m_rootNodeObjects;
    QList<QVBaseTabController *> m_controllers;
    std::shared_ptr<OPXUninstallerScanApplicationsOperation> m_mostHardOperation;
    QPointer<QTimer> m_reloadBrowserTimer;
    QPointer<QVUninstallerRemoval> m_removal;
    QList<QUrl> m_askedToQuit;
    // By path, for the running removal: the name of a node of the tab's
    // first column, empty for others.
    QHash<QString, QString> m_removedNames;
    QString m_removalSummary;
    QModelIndex m_menuIndex;
    bool m_backupSwitchLoaded = false;

    OPXPluginHeaderView *m_titleView = nullptr;
    OPXProgressBandStack *m_stack = nullptr;
    QTabWidget *m_tabView = nullptr;
    OPXPluginProgressView *m_progressView = nullptr;
    OPXBottomBarView *m_bottomView = nullptr;
    OPXColoredButton *m_rescanButton = nullptr;
    OPXColoredButton *m_removeButton = nullptr;
    QCheckBox *m_backupCheckbox = nullptr;
    OPXTableMenuController *m_menuController;
};
