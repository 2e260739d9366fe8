/*
 * Runs a drop-down window from a tray item. A click reaches itemAction, which closes an open
 * window or goes on to openMenu; that tells the delegate and the notification centre, then works
 * out a position and shows the window. Closing runs back the other way: a hide of the shown window
 * arrives in hideEvent, whose closed() signal leads to menuDidClose. The controller keeps no open
 * flag of its own but reads the window's m_shown.
 */
#include "LoginHelper/ui/OPXStatusItemController.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXMenuPlacement.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

OPXMenuWindow::OPXMenuWindow(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // Lets what lies behind the window show through the corners that paintEvent leaves unfilled.
    setAttribute(Qt::WA_TranslucentBackground);
}

void OPXMenuWindow::setContentView(QWidget *content)
{
    m_content = content;
    // The window becomes the content's owner and takes its size once, here; a later resize of the
    // content does not resize the window.
    content->setParent(this);
    content->move(0, 0);
    resize(content->size());
}

void OPXMenuWindow::showAt(const QPoint &topLeft)
{
    if (m_shown)
        return;
    m_shown = true;
    move(topLeft);
    show();
    raise();
    activateWindow();
}

void OPXMenuWindow::closeMenu()
{
    if (!m_shown)
        return;
    // m_shown stays true until hideEvent clears it, so this path and a hide by Qt itself report
    // closed() in the same way.
    hide();
}

void OPXMenuWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_shown)
        return;
    // Cleared before the signal, so slots of closed() already see isShown() as false and may call
    // showAt again.
    m_shown = false;
    emit closed();
}

void OPXMenuWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeMenu();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OPXMenuWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double radius = 6;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom() - radius);
    path.quadTo(r.right(), r.bottom(), r.right() - radius, r.bottom());
    path.lineTo(r.left() + radius, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - radius);
    path.closeSubpath();
    painter.fillPath(path, palette().color(QPalette::Window));
}

OPXStatusItemController::OPXStatusItemController(QWidget *content, const QIcon &image,
                                                 std::unique_ptr<tw::StatusItem> item, QObject *parent)
    : QObject(parent), m_item(item ? std::move(item) : std::make_unique<tw::TrayStatusItem>()),
      m_window(new OPXMenuWindow())
{
    m_window->setContentView(content);
    connect(m_window, &OPXMenuWindow::closed, this, &OPXStatusItemController::menuDidClose);
    m_item->setIcon(image);
    m_item->setToolTip(QStringLiteral("Tidewell"));
    connect(m_item.get(), &tw::StatusItem::clicked, this, &OPXStatusItemController::itemAction);
}

OPXStatusItemController::~OPXStatusItemController()
{
    // From here on no closed() can reach menuDidClose while the controller is being torn down. The
    // window has no parent, so it is deleted by hand, and the content goes with it.
    disconnect(m_window, nullptr, this, nullptr);
    delete m_window;
}

void OPXStatusItemController::itemAction()
{
    if (isMenuOpened()) {
        closeMenu();
        return;
    }
    // The click that closed the drop-down (outside it) also reaches the item.
    if (m_sinceClose.isValid() && m_sinceClose.elapsed() < 300)
        return;
    openMenu();
}

void OPXStatusItemController::openMenu()
{
    if (isMenuOpened())
        return;
    m_highlighted = true;
    // The listeners run before the window's size is read for placing it, so a size they change
    // here still counts.
    if (m_delegate)
        m_delegate->statusItemControllerWillOpenMenu();
    tw::NotificationCenter::defaultCenter().postNotification(kOPXStatusItemControllerWillOpenMenuNotification, this);
    const QRect item = OPXMenuPlacement::itemRect(m_item->geometry(), QCursor::pos());
    QScreen *screen = QGuiApplication::screenAt(item.center());
    // An item centre that lies on no screen falls back to the primary one; with no screen at all
    // both rectangles are empty.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    m_window->showAt(OPXMenuPlacement::windowOrigin(item, m_window->size(), screenRect, available));
}

void OPXStatusItemController::closeMenu()
{
    m_window->closeMenu();
}

void OPXStatusItemController::menuDidClose()
{
    // Restarted at each closing; itemAction measures its 300 ms from here.
    m_sinceClose.start();
    m_highlighted = false;
    if (m_delegate)
        m_delegate->statusItemControllerDidCloseMenu();
    tw::NotificationCenter::defaultCenter().postNotification(kOPXStatusItemControllerDidCloseMenuNotification, this);
}
