/*
 * Routes each paint event through a virtual drawing method that fills the exposed area with the
 * background colour.
 */
#include "core/ui/Controls/OPXView.h"

#include <QPaintEvent>
#include <QPainter>

OPXView::OPXView(QWidget *parent) : QWidget(parent) {}

void OPXView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void OPXView::drawRect(QPainter &painter, const QRectF &dirty)
{
    if (!m_backgroundColor.isValid())
        return;
    painter.save();
    // Replaces the pixels instead of blending, so a translucent colour does not build up over
    // earlier content.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(dirty, m_backgroundColor);
    painter.restore();
}

void OPXView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    drawRect(painter, QRectF(event->rect()));
}
