/*
 * Computes new rectangles from given ones by value, so the caller's frame stays as it was. The
 * far-edge and middle setters work out an origin and leave the rest to setX() or setY(), which
 * keep the size. The two layout functions at the end instead choose both position and size for
 * content inside a given space.
 */
#include "core/Extensions/OPXViewFrame.h"

#include <algorithm>
#include <cmath>

namespace ViewFrame {

QRectF setX(const QRectF &f, qreal value) { return {value, f.y(), f.width(), f.height()}; }
QRectF setY(const QRectF &f, qreal value) { return {f.x(), value, f.width(), f.height()}; }
QRectF setMaxX(const QRectF &f, qreal value) { return setX(f, value - f.width()); }
QRectF setMaxY(const QRectF &f, qreal value) { return setY(f, value - f.height()); }
QRectF setWidth(const QRectF &f, qreal value) { return {f.x(), f.y(), value, f.height()}; }
QRectF setHeight(const QRectF &f, qreal value) { return {f.x(), f.y(), f.width(), value}; }

QRectF setMidX(const QRectF &f, qreal value)
{
    // Width 5 around 10 gives x = 10 − ceil(2.5) = 7.
    return setX(f, value - std::ceil(f.width() * 0.5));
}

QRectF setCenter(const QRectF &f, const QPointF &c)
{
    return {c.x() - f.width() * 0.5, c.y() - f.height() * 0.5, f.width(), f.height()};
}

QRectF multilineCenteredRect(const QRectF &frame, const QSizeF &measured)
{
    // Height 15 in a frame of 20 moves down by floor(2.5) = 2; equal or greater height takes the
    // whole frame.
    if (measured.height() < frame.height())
        return {frame.x(), frame.y() + std::floor((frame.height() - measured.height()) * 0.5), measured.width(),
                measured.height()};
    return frame;
}

QRectF proportionalScalingRect(const QSizeF &source, const QSizeF &target)
{
    // An empty source must leave here, because its sides are divisors below.
    if (source == target || source.width() <= 0 || source.height() <= 0)
        return {0, 0, target.width(), target.height()};
    const qreal widthFactor = target.width() / source.width();
    const qreal heightFactor = target.height() / source.height();
    const qreal factor = std::min(widthFactor, heightFactor);
    const QSizeF drawn(source.width() * factor, source.height() * factor);
    // The axis with the larger factor has room to spare. Source 100×50 into 200×200 gives factors
    // 2 and 4, so 200×100 is drawn at y = 50.
    if (heightFactor > widthFactor)
        return {0, (target.height() - drawn.height()) * 0.5, drawn.width(), drawn.height()};
    if (widthFactor > heightFactor)
        return {(target.width() - drawn.width()) * 0.5, 0, drawn.width(), drawn.height()};
    return {0, 0, drawn.width(), drawn.height()};
}

} // namespace ViewFrame
