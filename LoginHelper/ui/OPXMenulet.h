#pragma once
// The drop-down's owner: creates the monitors (disk, processor, memory,
// Trash, Downloads; a Trash or Downloads folder that does not exist leaves
// its monitor out and closes the gap until the folder is made: its creation
// is watched, and the row then joins in its place; a trash folder made while
// the Trash row counts the others joins that row), stacks their rows from the top above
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
class OPXPreferencesWindowController;
class OPXMonitorRowView;
class OPXUserNotificationCenter;

class OPXMenulet : public QObject, public OPXStatusItemControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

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
    // Monitors for the Trash and Downloads folders made since; re-arms the
    // watch for those still missing.
    // A trash or Downloads folder made, or a volume mounted or unmounted.
    void foldersChanged();
    void addAppearedFolders();
    void watchMissingFolders();
    void insertMonitor(std::unique_ptr<OPXMonitor> monitor, int kind, int index);
    void layOutRows();

    OPXUserNotificationCenter *m_gateway = nullptr;
    QFileSystemWatcher *m_creationWatcher = nullptr;
    OPXDirectoryMonitor *m_trash = nullptr; // owned in m_monitors
    bool m_hasDownloads = false;
    std::vector<std::unique_ptr<OPXMonitor>> m_monitors;
    QList<OPXMonitorRowView *> m_rows;
    QWidget *m_content = nullptr;
    OPXMenuletViewController *m_menuContent = nullptr;
    std::unique_ptr<OPXStatusItemController> m_statusItemController;
    std::unique_ptr<OPXPreferencesWindowController> m_preferences;
};
