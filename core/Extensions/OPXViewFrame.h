#pragma once
// Frame arithmetic of views as pure functions: read an edge, the centre or
// the size of a frame, or get the frame with one of them replaced and the
// rest kept. Frames are in the coordinates the caller uses (the y rules are
// the same whichever way y grows). Also the two layout rules of the drawing
// helpers: a text block centred vertically in a frame, and an image scaled
// proportionally into a target size.

#include <QRectF>
#include <QSizeF>

namespace ViewFrame {

inline qreal x(const QRectF &f) { return f.x(); }
inline qreal y(const QRectF &f) { return f.y(); }
inline qreal maxX(const QRectF &f) { return f.x() + f.width(); }
inline qreal maxY(const QRectF &f) { return f.y() + f.height(); }
inline qreal width(const QRectF &f) { return f.width(); }
inline qreal height(const QRectF &f) { return f.height(); }
inline QPointF center(const QRectF &f) { return {f.x() + f.width() * 0.5, f.y() + f.height() * 0.5}; }

QRectF setX(const QRectF &frame, qreal x);
QRectF setY(const QRectF &frame, qreal y);
// The frame moved so that its far edge lies at the value.
QRectF setMaxX(const QRectF &frame, qreal maxX);
QRectF setMaxY(const QRectF &frame, qreal maxY);
// Resized, origin kept.
QRectF setWidth(const QRectF &frame, qreal width);
QRectF setHeight(const QRectF &frame, qreal height);
// x = value − ceil(width / 2): whole-point positions for odd widths.
QRectF setMidX(const QRectF &frame, qreal midX);
// Origin = point − size / 2, without rounding.
QRectF setCenter(const QRectF &frame, const QPointF &center);

// Where a text block of the measured size is drawn inside the frame: centred
// vertically (offset floored) at its measured width when it is lower than the
// frame, otherwise the frame itself.
QRectF multilineCenteredRect(const QRectF &frame, const QSizeF &measured);

// Where a source image is drawn inside a new image of the target size: scaled
// by the smaller of the two factors and centred along the other axis; the
// whole target when the sizes are equal.
QRectF proportionalScalingRect(const QSizeF &source, const QSizeF &target);

} // namespace ViewFrame
