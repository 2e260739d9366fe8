#pragma once
// A boxed screen that lives in an OPXNavigationController's stack. The
// navigation controller is a back-reference, set when the screen becomes the
// root or is pushed; the stack owns the screen, not the other way round.

#include <QPointer>

#include "core/ui/Boxed/OPXBoxedViewController.h"

class OPXNavigationController;

class OPXBoxedNavigationViewController : public OPXBoxedViewController {
    Q_OBJECT
public:
    explicit OPXBoxedNavigationViewController(QWidget *parent = nullptr);
    ~OPXBoxedNavigationViewController() override;

    OPXNavigationController *navigationController() const { return m_navigationController; }
    void setNavigationController(OPXNavigationController *controller) { m_navigationController = controller; }

private:
    QPointer<OPXNavigationController> m_navigationController;
};
