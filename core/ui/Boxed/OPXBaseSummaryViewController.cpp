/*
 * Constructs a summary pane under a parent widget, which then owns it.
 */
#include "core/ui/Boxed/OPXBaseSummaryViewController.h"

OPXBaseSummaryViewController::OPXBaseSummaryViewController(QWidget *parent)
    : QWidget(parent)
{
}

OPXBaseSummaryViewController::~OPXBaseSummaryViewController() = default;
