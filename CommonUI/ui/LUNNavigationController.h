#pragma once
// A simple navigation stack of view controllers (widgets): the top one is
// shown filling this widget, the others wait hidden. The stack owns the
// controllers it holds (they are its children); a popped controller is handed
// back to the caller, who owns it from then on. Main thread only.

#include "LUNCommonUIExport.h"

#include "Platform/Foundation/Error.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class LUNNavigationController;

// Implemented by controllers that want to know the stack they are on.
class LUNCOMMONUI_EXPORT LUNNavigationChild {
public:
    virtual ~LUNNavigationChild() = default;
    virtual void setNavigationController(LUNNavigationController *controller) = 0;
};

class LUNCOMMONUI_EXPORT LUNNavigationController : public QWidget {
    Q_OBJECT
public:
    explicit LUNNavigationController(QWidget *root = nullptr, QWidget *parent = nullptr);

    void pushViewController(QWidget *controller);
    // The popped controller, or nullptr when only the root is left.
    QWidget *popViewController();
    // The popped controllers in the order they were popped (top first). A
    // controller not on the stack changes nothing and sets `error` to the
    // internal-inconsistency error.
    QList<QWidget *> popToViewController(QWidget *controller, tw::OptionalError *error = nullptr);
    QList<QWidget *> popToRootViewController();

    QList<QWidget *> viewControllers() const;
    QWidget *rootViewController() const;
    QWidget *topViewController() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void presentView(QWidget *view);

    QList<QPointer<QWidget>> m_stack;
};
