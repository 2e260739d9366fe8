/*
 * Gives screens and windows a layout name read from the meta-object at run time.
 */
#include "core/ui/Boxed/OPXLoadedViewController.h"

OPXLoadedViewController::OPXLoadedViewController(QWidget *parent)
    : QWidget(parent)
{
}

OPXLoadedViewController::~OPXLoadedViewController() = default;

QString OPXLoadedViewController::nibName() const
{
    // metaObject() is virtual, but a subclass without Q_OBJECT answers with the name of its
    // nearest base that has it.
    return QString::fromLatin1(metaObject()->className());
}

OPXLoadedWindowController::OPXLoadedWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
}

OPXLoadedWindowController::~OPXLoadedWindowController() = default;

QString OPXLoadedWindowController::nibName() const
{
    return QString::fromLatin1(metaObject()->className());
}
