#pragma once
// The status item and its drop-down. A click on the item toggles the
// drop-down (a frameless pop-up holding the content view). Opening: the
// item is highlighted, the delegate hears will-open, then the local
// "OPXStatusItemControllerWillOpenMenuNotification"; the window is placed
// (OPXMenuPlacement), shown and activated. Every closing (a click on the
// item, closeMenu after a content action, focus loss, Escape) removes the
// highlight, tells the delegate did-close and posts
// "OPXStatusItemControllerDidCloseMenuNotification", once each. A tray
// click within 300 ms after the drop-down closed (the same click closed it)
// does not reopen it. Main thread.

#include "Platform/Desktop/ui/StatusItem.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// The drop-down window: window-coloured background, lower corners rounded.
class OPXMenuWindow : public QWidget {
    Q_OBJECT
public:
    explicit OPXMenuWindow(QWidget *parent = nullptr);
    void setContentView(QWidget *content);
    QWidget *contentView() const { return m_content; }
    bool isShown() const { return m_shown; }
    void showAt(const QPoint &topLeft);
    // Closes when shown; reports through closed().
    void closeMenu();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_content;
    bool m_shown = false;
};

class OPXStatusItemControllerDelegate {
public:
    virtual ~OPXStatusItemControllerDelegate() = default;
    virtual void statusItemControllerWillOpenMenu() {}
    virtual void statusItemControllerDidCloseMenu() {}
};

class OPXStatusItemController : public QObject {
    Q_OBJECT
public:
    OPXStatusItemController(QWidget *content, const QIcon &image, std::unique_ptr<tw::StatusItem> item = {},
                            QObject *parent = nullptr);
    ~OPXStatusItemController() override;

    void openMenu();
    void closeMenu();
    bool isMenuOpened() const { return m_window->isShown(); }
    bool isHighlighted() const { return m_highlighted; }
    void setDelegate(OPXStatusItemControllerDelegate *delegate) { m_delegate = delegate; }

    tw::StatusItem &statusItem() { return *m_item; }
    OPXMenuWindow *menuWindow() const { return m_window; }

private:
    void itemAction();
    void menuDidClose();

    std::unique_ptr<tw::StatusItem> m_item;
    OPXMenuWindow *m_window;
    OPXStatusItemControllerDelegate *m_delegate = nullptr;
    bool m_highlighted = false;
    QElapsedTimer m_sinceClose;
};
