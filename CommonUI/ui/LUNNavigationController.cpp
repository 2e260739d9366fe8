/*
 * Keeps a stack of widgets and shows the top one over the whole area. Pushing hides the old top
 * and popping detaches it; both then present the new top, and the longer pops repeat the single
 * one. Entries are QPointers, so a controller deleted elsewhere leaves a null entry, not a
 * dangling one.
 */
#include "CommonUI/ui/LUNNavigationController.h"

#include <QResizeEvent>

LUNNavigationController::LUNNavigationController(QWidget *root, QWidget *parent) : QWidget(parent)
{
    if (root) {
        // Must come before the push, which sets the root to this widget's size and would lose the
        // root's own.
        resize(root->size());
        pushViewController(root);
    }
}

void LUNNavigationController::pushViewController(QWidget *controller)
{
    if (!controller)
        return;
    if (QWidget *top = topViewController())
        top->hide();
    if (auto *child = dynamic_cast<LUNNavigationChild *>(controller))
        child->setNavigationController(this);
    m_stack.append(controller);
    presentView(controller);
}

QWidget *LUNNavigationController::popViewController()
{
    if (m_stack.size() <= 1)
        return nullptr;
    // If this widget was already deleted, its entry is still dropped and nullptr is returned.
    QWidget *top = m_stack.takeLast();
    if (top) {
        top->hide();
        if (auto *child = dynamic_cast<LUNNavigationChild *>(top))
            child->setNavigationController(nullptr);
        // Ends this widget's ownership; otherwise its destructor would delete the controller the
        // caller now holds.
        top->setParent(nullptr);
    }
    if (QWidget *newTop = topViewController())
        presentView(newTop);
    return top;
}

QList<QWidget *> LUNNavigationController::popToViewController(QWidget *controller,
                                                               tw::OptionalError *error)
{
    if (!controller || !m_stack.contains(controller)) {
        if (error)
            *error = tw::Error(QStringLiteral("NSInternalInconsistencyException"), 0,
                               QStringLiteral("Tried to pop to a view controller that doesn't exist."));
        return {};
    }
    QList<QWidget *> popped;
    // Ends because the controller is known to be on the stack. With root, A, B, C and a pop to A,
    // the result is C, B.
    while (topViewController() != controller)
        popped.append(popViewController());
    return popped;
}

QList<QWidget *> LUNNavigationController::popToRootViewController()
{
    return popToViewController(rootViewController());
}

QList<QWidget *> LUNNavigationController::viewControllers() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &controller : m_stack)
        list.append(controller.data());
    return list;
}

QWidget *LUNNavigationController::rootViewController() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.first().data();
}

QWidget *LUNNavigationController::topViewController() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last().data();
}

void LUNNavigationController::presentView(QWidget *view)
{
    // setParent hides a widget, so show() has to come after it.
    if (view->parentWidget() != this)
        view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void LUNNavigationController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Hidden controllers keep their old size until presentView fits them on their return to the
    // top.
    if (QWidget *top = topViewController())
        top->setGeometry(rect());
}
