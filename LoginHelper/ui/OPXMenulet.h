#pragma once
// The drop-down's owner: creates the monitors (disk, processor, memory,
// Trash, Downloads; a Trash or Downloads folder that does not exist leaves
// its monitor out and closes the gap until the folder is made: its creation
// is watched, and the row then joins in its place; a trash folder made while
// the Trash row counts the others joins that row). Trash folders on other
// volumes are looked for again on every change of the mount table (any file
// system) and every folder-refresh interval (a volume's trash is made by
// whoever trashes there first, which no watch of ours sees). Stacks their rows from the top above
// the menu content (height rows × 70 + 80), and makes the status item
// controller. Will-open and did-close tell every monitor setActive. A
// content action shows the About box (1) or the preferences window (2, made
// once, brought forward) and then, whatever the code, closes the drop-down. Main thread.

#include "LoginHelper/OPXMonitor.h"
#include "LoginHelper/ui/OPXStatusItemController.h"

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

class OPXDirectoryMonitor;
class OPXMenuletViewController;
class QFileSystemWatcher;
class QTimer;
class OPXPreferencesWindowController;
class OPXMonitorRowView;
class OPXUserNotificationCenter;

class OPXMenulet : public QObject, public OPXStatusItemControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    // How often the Trash's and Downloads' folders are looked for again.
    static constexpr int kFolderRefreshMilliseconds = 30000;
    // Tests: the interval of menulets made afterwards (0: the default).
    static void setFolderRefreshInterval(int milliseconds);

    // The gateway and status item default to the shared gateway and the tray.
    explicit OPXMenulet(OPXUserNotificationCenter *gateway = nullptr, std::unique_ptr<tw::StatusItem> item = {},
                        QObject *parent = nullptr);
    ~OPXMenulet() override;

    QList<OPXMonitor *> monitors() const;
    QList<OPXMonitorRowView *> rows() const { return m_rows; }
    QWidget *contentView() const { return m_content; }
    OPXMenuletViewController *menuContent() const { return m_menuContent; }
    OPXStatusItemController *statusItemController() const { return m_statusItemController.get(); }
    OPXPreferencesWindowController *preferencesWindow() const { return m_preferences.get(); }

    void menuletViewControllerDidAction(int code);
    void statusItemControllerWillOpenMenu() override;
    void statusItemControllerDidCloseMenu() override;

private:
    // A trash or Downloads folder made, the mount table changed, or the
    // refresh interval over: the Trash row takes up the trash folders made or
    // gone since, monitors join for the folders made since, and the watch for
    // those still missing is re-armed.
    void foldersChanged();
    void addAppearedFolders();
    void watchMissingFolders();
    void insertMonitor(std::unique_ptr<OPXMonitor> monitor, int kind, int index);
    void layOutRows();

    OPXUserNotificationCenter *m_gateway = nullptr;
    QFileSystemWatcher *m_creationWatcher = nullptr;
    QTimer *m_folderRefresh = nullptr;
    OPXDirectoryMonitor *m_trash = nullptr; // owned in m_monitors
    bool m_hasDownloads = false;
    std::vector<std::unique_ptr<OPXMonitor>> m_monitors;
    QList<OPXMonitorRowView *> m_rows;
    QWidget *m_content = nullptr;
    OPXMenuletViewController *m_menuContent = nullptr;
    std::unique_ptr<OPXStatusItemController> m_statusItemController;
    std::unique_ptr<OPXPreferencesWindowController> m_preferences;
};
