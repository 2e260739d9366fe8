/*
 * Strokes a rounded border and clips the widget to the same corner radius with a mask. The mask
 * depends on radius and size, so both setCornerRadius() and a resize rebuild it; colour and width
 * need only a repaint.
 */
#include "core/ui/Controls/OPXBorderedView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

OPXBorderedView::OPXBorderedView(QWidget *parent) : QWidget(parent) {}

void OPXBorderedView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void OPXBorderedView::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void OPXBorderedView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    updateMask();
    update();
}

void OPXBorderedView::updateMask()
{
    if (m_cornerRadius <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    // A widget mask also clips child widgets, which is how the content gets its rounded corners.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OPXBorderedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void OPXBorderedView::paintEvent(QPaintEvent *)
{
    if (m_borderWidth <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width is taken off each side: a width of 4 insets
    // by 2 and the stroke covers 0 to 4.
    const double inset = m_borderWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_cornerRadius,
                            m_cornerRadius);
}
