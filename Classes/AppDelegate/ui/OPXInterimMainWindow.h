#pragma once
// The main window in its first, minimal form: a list of the registered tools
// by group beside a stack of their views. The full window with its sidebar
// and menus replaces this class; the delegate only relies on the few members
// below.
//
// Main thread only. The registry owns the tools; the window shows their
// widgets and hands them back (unparented) when it is destroyed. Closing the
// window hides it; it never ends the application.

#include <QMainWindow>

class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class OPXPluginViewController;
class QVPluginManager;

class OPXInterimMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit OPXInterimMainWindow(QVPluginManager *pluginManager, QWidget *parent = nullptr);
    ~OPXInterimMainWindow() override;

    // Shows the tool's view and selects its row: the tool shown before is
    // told it disappears, the new one that it appears, then its screen is
    // recorded. Unknown identifiers change nothing.
    void selectPluginViewWithIdentifier(const QString &identifier);
    OPXPluginViewController *selectedPlugin() const { return m_selectedPlugin; }

    // Refreshes the tool's row (name, size badge, scanning mark).
    void reloadPlugin(OPXPluginViewController *plugin);

private:
    void selectPlugin(OPXPluginViewController *plugin);
    QListWidgetItem *itemForPlugin(OPXPluginViewController *plugin) const;

    QVPluginManager *m_pluginManager;
    QListWidget *m_list;
    QStackedWidget *m_stack;
    OPXPluginViewController *m_selectedPlugin = nullptr;
};
