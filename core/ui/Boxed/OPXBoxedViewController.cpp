/*
 * Turns Qt show events into appear callbacks and passes a screen's action codes to its delegate.
 */
#include "core/ui/Boxed/OPXBoxedViewController.h"

#include <QShowEvent>

OPXBoxedViewController::OPXBoxedViewController(QWidget *parent)
    : QWidget(parent)
{
}

OPXBoxedViewController::~OPXBoxedViewController() = default;

QString OPXBoxedViewController::nibName() const
{
    return QString::fromLatin1(metaObject()->className());
}

void OPXBoxedViewController::sendAction(qint64 action)
{
    if (m_delegate)
        m_delegate->viewController(this, action);
}

void OPXBoxedViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and send no callbacks.
    if (event->spontaneous() || m_appearCallbacksSuppressed)
        return;
    viewWillAppear();
    viewDidAppear();
}
