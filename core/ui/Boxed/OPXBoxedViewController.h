#pragma once
// A screen that a tool shows in its box (OPXPluginBoxViewController) or in a
// navigation stack. The screen reports to its owner through `delegate`, which
// the owner sets and keeps alive; the screen never owns it.
//
// viewWillAppear()/viewDidAppear() are called each time the widget is shown,
// as the platform does for view controllers. Main thread only.

#include <QString>
#include <QWidget>

#include "core/ui/Boxed/OPXBoxedViewControllerDelegate.h"

class OPXBoxedViewController : public QWidget {
    Q_OBJECT
public:
    explicit OPXBoxedViewController(QWidget *parent = nullptr);
    ~OPXBoxedViewController() override;

    OPXBoxedViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(OPXBoxedViewControllerDelegate *delegate) { m_delegate = delegate; }

    // The layout name: the runtime name of the concrete class.
    QString nibName() const;

    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}

    // While set, showing the widget sends no appear callbacks (a screen
    // uncovered in place, rather than brought in).
    void setAppearCallbacksSuppressed(bool suppressed) { m_appearCallbacksSuppressed = suppressed; }

protected:
    // Tells the delegate, when there is one, about `action`.
    void sendAction(qint64 action);
    void showEvent(QShowEvent *event) override;

private:
    OPXBoxedViewControllerDelegate *m_delegate = nullptr;
    bool m_appearCallbacksSuppressed = false;
};
