#pragma once
// The main window: the sidebar of tools on the left and, on the right, one
// page per tool that has been shown (created the first time, kept for the
// process's life), with the menu bar and its commands.
//
// Selection hooks, in order: when the user picks a tool row, the tool shown
// so far gets pluginsViewDidDisappear, the picked tool pluginsViewDidAppear,
// its page is shown and its screen view recorded (track). Picking the tool
// already shown runs all of them again. selectPluginViewWithIdentifier()
// selects without the disappear hook. Group rows cannot be selected.
//
// The window's contents are never smaller than kMinimumSize, or than the
// screen's free area less room for a title bar when that is smaller
// (OPXMainWindowGeometry), so the whole window fits a 960 × 600 screen:
// every tool's page, its title and its buttons included, is laid out whole
// there.
//
// Main thread only. The window does not own the registry or the tools; it
// gives every tool's widget back to no parent when it is destroyed, so the
// registry may outlive it.

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include "core/MainWindow/OPXMainWindowGeometry.h"
#include "core/ui/MainWindow/OPXMainWindowServices.h"

class OPXPluginViewController;
class QLabel;
class QMenu;
class QStackedWidget;
class QVPellamyOutlineView;
class QVPellamyPreferencesController;
class QVPellamySidebarModel;
class QVPluginCell;
class QVPluginManager;

class OPXMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize = OPXMainWindowGeometry::kMinimumSize;

    explicit OPXMainWindow(QVPluginManager *manager, OPXMainWindowServices services = OPXMainWindowServices::defaults(),
                           QWidget *parent = nullptr);
    ~OPXMainWindow() override;

    // Selects the tool's row and shows the tool. Nothing for an empty or
    // unknown identifier.
    void selectPluginViewWithIdentifier(const QString &identifier);
    OPXPluginViewController *selectedPlugin() const { return m_selectedPlugin; }
    bool isSelectedDiskUsagePlugin() const;
    bool isSelectedZuriZodarezerazPlugin() const;
    // Reloads the tool's sidebar row.
    void pluginDidChangeState(OPXPluginViewController *plugin);
    // Expands every group (done once at launch).
    void expandAllRows();
    // Makes `preferences` ask for the user's attention on this window when
    // scans end (type 0: until the application is activated; else once).
    void installUserAttentionRequester(QVPellamyPreferencesController *preferences);

    // Wide enough for the longest tool name beside the widest size badge.
    qreal sidebarWidth() const;
    QVPellamyOutlineView *outlineView() const { return m_outlineView; }
    QVPellamySidebarModel *sidebarModel() const { return m_model; }
    QStackedWidget *tabView() const { return m_tabView; }
    // The page of a tool that has been shown, or null.
    QWidget *tabForIdentifier(const QString &identifier) const;

    // Menu commands by selector ("checkForUpdates:", "uninstallAction:", ...).
    bool validateMenuAction(const QString &action) const;
    void performMenuAction(const QString &action);
    QAction *menuAction(const QString &action) const;

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class OPXSidebarSelectionModel;
    // The sidebar asks before a user selection changes; false refuses it.
    bool sidebarShouldSelect(const QModelIndex &target);
    void sidebarSelectionDidChange();
    void selectPlugin(OPXPluginViewController *plugin);

    void setUpMenu();
    QMenu *addMenuWithTitle(const QString &title);
    QAction *addCommand(QMenu *menu, const QString &title, const QString &action,
                        const QKeySequence &shortcut = QKeySequence());
    void localizeMenu(QMenu *menu);
    void setAppName(QMenu *menu);
    void validateMenu(QMenu *menu);
    void trackInteraction(const QString &label);
    void bringAllToFront();
    void preferences();
    void uninstallAction();

    QVPluginManager *m_manager = nullptr;
    OPXMainWindowServices m_services;
    QVPellamySidebarModel *m_model = nullptr;
    QVPellamyOutlineView *m_outlineView = nullptr;
    QVPluginCell *m_cell = nullptr;
    QStackedWidget *m_tabView = nullptr;
    QLabel *m_logoView = nullptr;
    QHash<QString, QPointer<QWidget>> m_tabs;
    QHash<QString, QAction *> m_actions;
    QPointer<OPXPluginViewController> m_selectedPlugin;
    bool m_programmaticSelection = false;
};
