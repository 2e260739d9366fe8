/*
 * Draws the chosen edge lines over whatever OPXView paints, which is why the base drawRect() runs
 * first; an empty mask leaves the base drawing alone.
 */
#include "core/ui/Controls/OPXLinedView.h"

#include "core/ui/Controls/OPXQtDesign.h"

#include <QPainter>

OPXLinedView::OPXLinedView(QWidget *parent) : OPXView(parent), m_lineColor(defaultLineColor()) {}

QColor OPXLinedView::defaultLineColor()
{
    return OPXToQColor(OPXDesignDefines::platformLightGrey());
}

void OPXLinedView::drawRect(QPainter &painter, const QRectF &dirty)
{
    OPXView::drawRect(painter, dirty);
    if (m_lineMask == 0)
        return;
    painter.save();
    // Flat caps end each line exactly at its endpoints.
    painter.setPen(QPen(m_lineColor, m_lineWidth, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF &line : OPXViewGeometry::linedViewLines(QSizeF(size()), m_lineMask))
        painter.drawLine(line);
    painter.restore();
}
