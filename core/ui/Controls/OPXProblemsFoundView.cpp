/*
 * Fills the polygons that OPXViewGeometry works out, salmon first and green after, so green covers
 * salmon wherever they overlap.
 */
#include "core/ui/Controls/OPXProblemsFoundView.h"

#include "core/Design/OPXViewGeometry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

void OPXProblemsFoundView::paintEvent(QPaintEvent *event)
{
    // The base class draws its frame before the painter opens, as a widget takes one active
    // painter at a time.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    const OPXViewGeometry::ProblemsShapes shapes =
        OPXViewGeometry::problemsFoundShapes(QSizeF(size()), QSizeF(event->rect().size()));
    painter.setBrush(QColor(255, 169, 148));
    for (const OPXPolygon &shape : shapes.salmon)
        painter.drawPolygon(QPolygonF(shape));
    painter.setBrush(QColor(191, 244, 188));
    for (const OPXPolygon &shape : shapes.green)
        painter.drawPolygon(QPolygonF(shape));
}
