#pragma once
// A stack of screens shown in one place, one at a time. The root screen's
// parent widget is the container: the top of the stack is laid over it,
// filling it. The root always stays on the stack and its widget always stays
// in the container, hidden while a pushed screen covers it (a screen that
// paints no background of its own would otherwise show the root through);
// popping the root is refused, so the stack is never empty.
//
// Ownership: pushed screens belong to the stack until they are popped; a pop
// hands the screen back to the caller in a handle that deletes it later
// (deleteLater) unless the caller release()s it, so a screen may pop itself
// from its own signal. The root belongs to its container, or to this object
// while it has no parent widget. Main thread only.
//
// The screens get viewWillAppear/viewDidAppear from their own show events, so
// the stack sends no appear callbacks of its own. The root, which never leaves
// its place, gets none when it is uncovered again.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class OPXBoxedNavigationViewController;

struct OPXDeferredDelete {
    void operator()(QWidget *widget) const
    {
        if (widget)
            widget->deleteLater();
    }
};
using OPXViewControllerHandle = std::unique_ptr<QWidget, OPXDeferredDelete>;

class OPXNavigationController : public QObject {
    Q_OBJECT
public:
    explicit OPXNavigationController(OPXBoxedNavigationViewController *rootViewController,
                                     QObject *parent = nullptr);
    ~OPXNavigationController() override;

    OPXBoxedNavigationViewController *rootViewController() const;
    // Root first, the visible screen last.
    QList<QWidget *> viewControllerStack() const;
    // The widget of the screen on top of the stack.
    QWidget *view() const;

    // Takes ownership of `controller`; nullptr does nothing.
    void pushViewController(QWidget *controller, bool animated);
    // The screen that was on top; an empty handle when only the root is left.
    [[nodiscard]] OPXViewControllerHandle popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *container() const;
    void addTopView();
    void removeTopView();
    void setRootCovered(bool covered);

    QPointer<OPXBoxedNavigationViewController> m_root;
    QList<QPointer<QWidget>> m_stack;
};
