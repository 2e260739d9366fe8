/*
 * Paints a vertical gradient and then lets the lined view draw over it.
 */
#include "core/ui/Controls/OPXGradientView.h"

#include <QLinearGradient>
#include <QPainter>

OPXGradientView::OPXGradientView(QWidget *parent)
    : OPXLinedView(parent), m_startingColor(191, 191, 191), m_endingColor(230, 230, 230)
{
}

void OPXGradientView::drawRect(QPainter &painter, const QRectF &dirty)
{
    const QRectF bounds = QRectF(rect());
    // Runs over the whole widget, not the dirty part, so partial repaints line up with what is
    // already shown.
    QLinearGradient gradient(bounds.bottomLeft(), bounds.topLeft());
    gradient.setColorAt(0, m_startingColor);
    gradient.setColorAt(1, m_endingColor);
    painter.fillRect(bounds, gradient);
    // Must come last, or the gradient would cover the lines.
    OPXLinedView::drawRect(painter, dirty);
}
