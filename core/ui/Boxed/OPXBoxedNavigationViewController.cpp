/*
 * Constructs a boxed screen with no navigation controller; one is set later from outside.
 */
#include "core/ui/Boxed/OPXBoxedNavigationViewController.h"

#include "core/ui/Boxed/OPXNavigationController.h"

OPXBoxedNavigationViewController::OPXBoxedNavigationViewController(QWidget *parent)
    : OPXBoxedViewController(parent)
{
}

OPXBoxedNavigationViewController::~OPXBoxedNavigationViewController() = default;
