#pragma once
// The preferences window: a toolbar of four panes (General, universal-binary
// folders, Duplicates, Languages) above the pane shown. Switching panes sets
// the window title to the pane's label and resizes the window for the pane's
// height, keeping the top edge in place; choosing the pane already shown
// changes nothing. Each switch records a screen view named after the pane's
// identifier.
//
// One window per process (sharedInstance), created on first use, hidden (not
// destroyed) when closed; the real panes are put in by the pane-views maker
// when the window is made, so nothing of it is built before someone asks
// for it. Until a pane's real view is set with setPaneView, its slot shows
// an empty placeholder. Main thread only.

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QActionGroup;
class QToolBar;

class QVPellamyPreferencesWindow : public QMainWindow {
    Q_OBJECT
public:
    static QVPellamyPreferencesWindow *sharedInstance();
    // What puts the pane views into the shared window: called once, when the
    // window is made, or at once when it exists already. Replaces the maker
    // set before; an empty one puts nothing in.
    static void setPaneViewsMaker(std::function<void(QVPellamyPreferencesWindow *window)> maker);

    explicit QVPellamyPreferencesWindow(QWidget *parent = nullptr);
    ~QVPellamyPreferencesWindow() override;

    // The toolbar identifiers, in toolbar order.
    static QStringList toolbarItemIdentifiers();
    // The string-table key of a pane's label; empty for an unknown identifier.
    static QString labelKeyForIdentifier(const QString &identifier);

    QWidget *window() { return this; }
    // Selects the toolbar item and shows its pane.
    void selectItem(const QString &identifier);
    // selectItem, then brings the window to the front as the active window.
    // Selects the item and brings the window forward; a window that was
    // closed opens centred over the active window (the main window).
    void showWithItem(const QString &identifier);
    // The top-left corner that centres a window of `size` over `anchor`,
    // kept inside `screen` (an empty screen is not a limit).
    static QPoint centredOver(const QRect &anchor, const QSize &size, const QRect &screen);
    QString screenName() const { return m_selectedIdentifier; }
    void track();

    // Replaces the pane view of an identifier (the window takes ownership);
    // the view's height when it is set is the height of its pane (for a view
    // never resized, the height its layout needs).
    void setPaneView(const QString &identifier, QWidget *view);
    QWidget *paneView(const QString &identifier) const;
    QWidget *currentPaneView() const { return m_current; }
    QToolBar *toolbar() const { return m_toolbar; }
    QAction *toolbarItem(const QString &identifier) const { return m_items.value(identifier); }

    // Screen views go here (defaults to the application's analytics).
    void setScreenTracker(std::function<void(const QString &screenName)> tracker);

private:
    void setUpWithIdentifier(const QString &identifier);
    void setTitleAndView(const QString &title, QWidget *view);
    void changeWindowHeight(int paneHeight);
    void showInContent(QWidget *view);

    QToolBar *m_toolbar = nullptr;
    QWidget *m_tabViewItem = nullptr;
    QWidget *m_emptyView = nullptr;
    QPointer<QWidget> m_current;
    QHash<QString, QPointer<QWidget>> m_panes;
    QHash<QString, int> m_paneHeights;
    int m_contentHeight = 0;
    QHash<QString, QAction *> m_items;
    QActionGroup *m_group = nullptr;
    QString m_selectedIdentifier;
    std::function<void(const QString &)> m_tracker;
};
