#include "CommonUI/LUNRoundedRect.h"

#include <algorithm>
#include <cmath>

quint64 LUNCornerMaskForContext(quint64 corners, bool flipped)
{
    if (!flipped)
        return corners;
    const quint64 lower = corners & 3u;
    const quint64 upper = (corners >> 2) & 3u;
    return (corners & ~quint64(15)) | (lower << 2) | upper;
}

double LUNClampedCornerRadius(const QRectF &rect, double radius)
{
    return std::min(radius, std::min(rect.width(), rect.height()) / 2.0);
}

namespace {

// From the current point (on an edge's middle) round or square off `corner`,
// ending at `end` (the next edge's middle).
void turnCorner(QPainterPath &path, QPointF corner, QPointF end, bool round, double radius)
{
    if (!round || radius <= 0) {
        path.lineTo(corner);
        path.lineTo(end);
        return;
    }
    const QPointF from = path.currentPosition();
    auto towards = [radius](QPointF a, QPointF b) {
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        return len > 0 ? a + d * (radius / len) : a;
    };
    const QPointF start = towards(corner, from);
    const QPointF stop = towards(corner, end);
    path.lineTo(start);
    // The circle tangent to both edges has its centre diagonally inside the corner.
    const QPointF centre = start + (stop - corner);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    auto angleOf = [centre](QPointF p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / M_PI;
    };
    double startAngle = angleOf(start);
    double sweep = angleOf(stop) - startAngle;
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(box, startAngle, sweep);
    path.lineTo(end);
}

} // namespace

void lun_appendBezierPathWithRoundedRect(QPainterPath &path, const QRectF &rect, quint64 corners,
                                         double radius, bool flipped)
{
    const quint64 mask = LUNCornerMaskForContext(corners, flipped);
    const double r = LUNClampedCornerRadius(rect, radius);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Bits in the rectangle's own coordinates: 1 at (x, y), 2 at (x + w, y),
    // 8 at (x + w, y + h), 4 at (x, y + h).
    path.moveTo(x + w / 2, y);
    turnCorner(path, {x + w, y}, {x + w, y + h / 2}, mask & LUNRectCornerBottomRight, r);
    turnCorner(path, {x + w, y + h}, {x + w / 2, y + h}, mask & LUNRectCornerTopRight, r);
    turnCorner(path, {x, y + h}, {x, y + h / 2}, mask & LUNRectCornerTopLeft, r);
    turnCorner(path, {x, y}, {x + w / 2, y}, mask & LUNRectCornerBottomLeft, r);
    path.closeSubpath();
}

QPainterPath lun_bezierPathWithRoundedRect(const QRectF &rect, quint64 corners, double radius,
                                           bool flipped)
{
    QPainterPath path;
    lun_appendBezierPathWithRoundedRect(path, rect, corners, radius, flipped);
    return path;
}
