/*
 * Shows a stack of screens over the root's parent widget, which container() looks up anew on each
 * use. A push or pop first takes the current top off the container, then changes m_stack, then
 * lays the new top over it; removeTopView() and addTopView() act on whatever is last in the list,
 * so that order matters. An event filter on the container keeps a covering screen at full size.
 */
#include "core/ui/Boxed/OPXNavigationController.h"

#include "core/ui/Boxed/OPXBoxedNavigationViewController.h"

#include <QEvent>

OPXNavigationController::OPXNavigationController(OPXBoxedNavigationViewController *rootViewController,
                                                 QObject *parent)
    : QObject(parent)
    , m_root(rootViewController)
{
    if (rootViewController) {
        rootViewController->setNavigationController(this);
        m_stack.append(rootViewController);
    }
}

OPXNavigationController::~OPXNavigationController()
{
    // Pushed screens are ours whether or not they sit in the container.
    for (qsizetype i = m_stack.size() - 1; i >= 1; --i)
        delete m_stack.at(i).data();
    if (m_root && !m_root->parentWidget())
        delete m_root.data();
}

OPXBoxedNavigationViewController *OPXNavigationController::rootViewController() const
{
    return m_root;
}

QList<QWidget *> OPXNavigationController::viewControllerStack() const
{
    QList<QWidget *> stack;
    stack.reserve(m_stack.size());
    for (const auto &controller : m_stack)
        stack.append(controller.data());
    return stack;
}

QWidget *OPXNavigationController::view() const
{
    // Null also when the top screen was destroyed elsewhere: its entry stays in the list with an
    // empty pointer.
    return m_stack.isEmpty() ? nullptr : m_stack.last().data();
}

QWidget *OPXNavigationController::container() const
{
    return m_root ? m_root->parentWidget() : nullptr;
}

void OPXNavigationController::pushViewController(QWidget *controller, bool /*animated*/)
{
    if (!controller || m_stack.isEmpty())
        return;
    if (auto *screen = qobject_cast<OPXBoxedNavigationViewController *>(controller))
        screen->setNavigationController(this);
    removeTopView();
    m_stack.append(controller);
    addTopView();
}

OPXViewControllerHandle OPXNavigationController::popViewControllerAnimated(bool /*animated*/)
{
    if (m_stack.size() <= 1)
        return OPXViewControllerHandle();
    removeTopView();
    QPointer<QWidget> top = m_stack.takeLast();
    // With root, A and B on the stack, B is now detached and A is laid over the still hidden root.
    addTopView();
    return OPXViewControllerHandle(top.data());
}

void OPXNavigationController::popToRootViewControllerAnimated(bool /*animated*/)
{
    while (m_stack.size() > 1) {
        removeTopView();
        // The handle ends with each pass and calls deleteLater(), so a screen may start this from
        // its own signal. The screens in between are not shown on the way.
        OPXViewControllerHandle released(m_stack.takeLast().data());
    }
    addTopView();
}

void OPXNavigationController::addTopView()
{
    QWidget *top = view();
    QWidget *box = container();
    if (!top || !box)
        return;
    if (top == m_root.data()) {
        setRootCovered(false);
        return;
    }
    if (top->parentWidget() != box)
        top->setParent(box);
    top->setGeometry(box->rect());
    // Installing the same filter again only moves it to the front, so repeated pushes don't add it
    // twice.
    box->installEventFilter(this);
    top->raise();
    top->show();
    setRootCovered(true);
}

void OPXNavigationController::setRootCovered(bool covered)
{
    if (!m_root)
        return;
    if (covered) {
        m_root->hide();
        return;
    }
    // Uncovered, not appearing anew: no appear callbacks.
    m_root->setAppearCallbacksSuppressed(true);
    // In a visible container the show event arrives before show() returns, so the flag is needed
    // just around this call.
    m_root->show();
    m_root->setAppearCallbacksSuppressed(false);
}

void OPXNavigationController::removeTopView()
{
    if (m_stack.size() <= 1)
        return;
    if (QWidget *top = view()) {
        top->hide();
        // Without a parent the screen is not deleted along with the container; the stack or the
        // popped handle owns it.
        top->setParent(nullptr);
    }
}

bool OPXNavigationController::eventFilter(QObject *watched, QEvent *event)
{
    // The top screen fills the container as it resizes.
    if (event->type() == QEvent::Resize && watched == container() && m_stack.size() > 1) {
        if (QWidget *top = view())
            top->setGeometry(container()->rect());
    }
    return QObject::eventFilter(watched, event);
}
