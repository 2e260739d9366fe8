#pragma once
// Conversion between the design's view coordinates (origin at the lower left,
// y growing upwards) and widget coordinates (origin at the upper left, y
// growing downwards). Every geometry given from the bottom is converted here,
// once, against the height of the view it lies in.

#include <QLineF>
#include <QPointF>
#include <QList>
#include <QRectF>

inline QPointF OPXFlipPoint(const QPointF &point, double containerHeight)
{
    return {point.x(), containerHeight - point.y()};
}

inline QRectF OPXFlipRect(const QRectF &rect, double containerHeight)
{
    return {rect.x(), containerHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

inline QLineF OPXFlipLine(const QLineF &line, double containerHeight)
{
    return {OPXFlipPoint(line.p1(), containerHeight), OPXFlipPoint(line.p2(), containerHeight)};
}

// A polygon as a list of corner points.
using OPXPolygon = QList<QPointF>;

inline OPXPolygon OPXFlipPolygon(const OPXPolygon &polygon, double containerHeight)
{
    OPXPolygon out;
    for (const QPointF &p : polygon)
        out << OPXFlipPoint(p, containerHeight);
    return out;
}
