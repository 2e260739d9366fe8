/*
 * Works out lines, header parts, band shapes and slide targets from sizes and frames alone. Most
 * rules are written with y growing upwards; linedViewLines, resizedHeaderLayout and
 * problemsFoundShapes flip their results, while the others leave that to the caller. A header is
 * laid out once for its initial size, and that layout, still unflipped, is what
 * resizedHeaderLayout expects each time; feeding it its own result would flip twice.
 */
#include "core/Design/OPXViewGeometry.h"

#include "core/Design/OPXFlip.h"

#include <cmath>

namespace OPXViewGeometry {

QList<QLineF> linedViewLines(const QSizeF &size, unsigned mask)
{
    const double w = size.width(), h = size.height();
    QList<QLineF> lines; // design coordinates first
    if (mask & OPXLineTop)
        lines.append(QLineF(0, h, w, h));
    if (mask & OPXLineBottom)
        lines.append(QLineF(0, 0, w, 0));
    if (mask & OPXLineLeft)
        lines.append(QLineF(0, 0, 0, h));
    if (mask & OPXLineRight)
        lines.append(QLineF(w, 0, w, h));
    // Flipping against the view's own height turns the top line's y from h into 0 and the bottom
    // line's from 0 into h.
    for (QLineF &line : lines)
        line = OPXFlipLine(line, h);
    return lines;
}

namespace {
struct Labels {
    double x;
    double width;
};
Labels labels(const QSizeF &size, double spacing)
{
    // The logo is a square as high as the header, so the labels start one spacing after it. A 400
    // by 90 header with spacing 10 gives x 100 and width 290.
    const double x = size.height() + spacing;
    return {x, size.width() - x - spacing};
}
} // namespace

HeaderLayout headerLayout(const QSizeF &size)
{
    const Labels l = labels(size, 10);
    return {QRectF(0, 0, size.height(), size.height()), QRectF(l.x, 58, l.width, 32),
            QRectF(l.x, 0, l.width, 58), QRectF()};
}

HeaderLayout detailedHeaderLayout(const QSizeF &size)
{
    const Labels l = labels(size, 14);
    return {QRectF(0, 0, size.height(), size.height()), QRectF(l.x, 82, l.width, 34),
            QRectF(l.x, 58, l.width, 17), QRectF(l.x, 17, l.width, 28)};
}

HeaderLayout resizedHeaderLayout(const HeaderLayout &initial, const QSizeF &initialSize,
                                 const QSizeF &size)
{
    const double dw = size.width() - initialSize.width();
    auto label = [&](const QRectF &r) {
        // The plain header has no info rectangle; without this test it would come back with the
        // width difference as its width.
        if (r.isNull())
            return QRectF();
        // Only the right edge moves before the flip. A title at y 58, 32 high, lands at widget y
        // 30 once the header is 120 high.
        return OPXFlipRect(r.adjusted(0, 0, dw, 0), size.height());
    };
    // The logo keeps its distance from the top: its widget y does not change.
    const QRectF logo = OPXFlipRect(initial.logo, initialSize.height());
    return {logo, label(initial.title), label(initial.subtitle), label(initial.info)};
}

QRectF attentionLogoRect(const QSizeF &size)
{
    return {0, 0, size.width(), size.width()};
}

QRectF attentionIconRect(const QRectF &logo)
{
    // With y upwards, the logo's own y is its lower edge. A 65-point logo puts a 33-point badge at
    // x 32.5, half a point past the right edge.
    return {logo.x() + logo.width() / 2.0, logo.y(), std::ceil(logo.width() / 2.0),
            std::ceil(logo.height() / 2.0)};
}

namespace {
OPXPolygon rectPolygon(const QRectF &r)
{
    return {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
}
} // namespace

ProblemsShapes problemsFoundShapes(const QSizeF &viewSize, const QSizeF &dirtySize)
{
    const double w = viewSize.width(), h = viewSize.height();
    // The rectangles use the view's size and the pointed shapes the redrawn size, so they line up
    // only when the two are equal.
    const double W = dirtySize.width(), H = dirtySize.height(), M = W / 2.0;
    ProblemsShapes shapes;
    shapes.salmon.append(rectPolygon(QRectF(0, 0, w / 2 - h / 2 - 5, h)));
    shapes.salmon.append(OPXPolygon({QPointF(M - H / 2 - 5, 0), QPointF(M, H / 2), QPointF(M - H / 2 - 5, H)}));
    shapes.green.append(rectPolygon(QRectF(w / 2 + h / 2 - 5, 0, w / 2 + h / 2 + 5, h)));
    // The notch follows the salmon point at a horizontal distance of H / 2 - 25. At 400 by 60 the
    // point is at x 200 and the notch at 205; at height 50 the gap closes.
    shapes.green.append(OPXPolygon({QPointF(M - 30, 0), QPointF(M + H / 2, 0), QPointF(M + H / 2, H),
                                   QPointF(M - 30, H), QPointF(M + H / 2 - 25, H / 2)}));
    for (OPXPolygon &p : shapes.salmon)
        p = OPXFlipPolygon(p, h);
    for (OPXPolygon &p : shapes.green)
        p = OPXFlipPolygon(p, h);
    return shapes;
}

SlideTargets showTargets(const QRectF &band, const QRectF &middle, const QRectF &topFrame,
                         const QRectF &bottomFrame)
{
    // T is the top frame's lower edge, so T - B is the room between the two frames.
    const double T = topFrame.y();
    const double B = bottomFrame.y() + bottomFrame.height();
    return {QRectF(band.x(), band.y(), band.width(), kBandShownHeight),
            QRectF(middle.x(), B + 56, middle.width(), T - B - 56)};
}

SlideTargets hideTargets(const QRectF &band, const QRectF &middle, const QRectF &topFrame,
                         const QRectF &bottomFrame)
{
    const double T = topFrame.y();
    const double B = bottomFrame.y() + bottomFrame.height();
    // The middle takes all the room again. With T 500 and B 100 it is 400 high here, against 344
    // from y 156 in showTargets.
    return {QRectF(band.x(), band.y(), band.width(), kBandHiddenHeight),
            QRectF(middle.x(), B, middle.width(), T - B)};
}

} // namespace OPXViewGeometry
