/*
 * Emits clicked() as soon as the mouse goes down, without waiting for the release.
 */
#include "core/ui/Controls/OPXClickableTextField.h"

#include <QMouseEvent>

OPXClickableTextField::OPXClickableTextField(QWidget *parent) : QLabel(parent)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void OPXClickableTextField::mousePressEvent(QMouseEvent *event)
{
    // Accepted even while not clickable, so the press does not go on to the parent widget.
    event->accept();
    if (m_clickable && isEnabled())
        emit clicked();
}
