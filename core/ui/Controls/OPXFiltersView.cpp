/*
 * Fills the area being redrawn with white, then draws the bottom line over it.
 */
#include "core/ui/Controls/OPXFiltersView.h"

#include "core/Design/OPXViewGeometry.h"

#include <QPaintEvent>
#include <QPainter>

void OPXFiltersView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Source mode replaces the pixels already there instead of blending with them; normal blending
    // returns for the line.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Flat caps end the line exactly at its end points.
    painter.setPen(QPen(QColor(214, 214, 214), 2, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF &line : OPXViewGeometry::linedViewLines(QSizeF(size()), OPXLineBottom))
        painter.drawLine(line);
}
