#pragma once
// The owner of a boxed screen listens through this interface. The action code
// is agreed between each owner and its screens (Quick Cleanup: 0 scan,
// 1 results, 2 home).

#include <QtGlobal>

class OPXBoxedViewController;

class OPXBoxedViewControllerDelegate {
public:
    virtual ~OPXBoxedViewControllerDelegate() = default;
    virtual void viewController(OPXBoxedViewController *controller, qint64 action) = 0;
};
