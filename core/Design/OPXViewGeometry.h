#pragma once
// Geometry of the plain views (lined views, headers, the attention logo, the
// problems band) and of the progress band's slide. Each rule is written in
// the design's coordinates (origin lower left, y up) and answered both that
// way and, where widgets need it, converted to widget coordinates (y down)
// with OPXFlip.

#include <QLineF>
#include <QList>
#include "core/Design/OPXFlip.h"
#include <QRectF>

// Edges of a lined view: 1 top, 2 bottom, 4 left, 8 right.
enum OPXLineMask : unsigned {
    OPXLineTop = 1,
    OPXLineBottom = 2,
    OPXLineLeft = 4,
    OPXLineRight = 8,
};

namespace OPXViewGeometry {

// The border lines of a view of the given size, in drawing order (top,
// bottom, left, right), in widget coordinates. They lie on the edges, so half
// of each line's width falls outside the view.
QList<QLineF> linedViewLines(const QSizeF &size, unsigned mask);

// Header geometry at creation, in design coordinates.
struct HeaderLayout {
    QRectF logo;
    QRectF title;
    QRectF subtitle;
    QRectF info; // empty for the plain header
};
HeaderLayout headerLayout(const QSizeF &size);          // label spacing 10
HeaderLayout detailedHeaderLayout(const QSizeF &size);  // label spacing 14, with info line
// The layout for the header's current size: the labels keep their distance
// from the bottom and widen with the header, the logo keeps its distance from
// the top; answered in widget coordinates.
HeaderLayout resizedHeaderLayout(const HeaderLayout &initial, const QSizeF &initialSize,
                                 const QSizeF &size);

// Attention view: the logo square and the badge on its lower right quarter,
// in design coordinates.
QRectF attentionLogoRect(const QSizeF &size);
QRectF attentionIconRect(const QRectF &logo);

// The problems band: the salmon shapes and the green shapes, in widget
// coordinates, for a view of `viewSize` redrawing `dirty` (design coordinates
// size; the whole view when drawn at once).
struct ProblemsShapes {
    QList<OPXPolygon> salmon;
    QList<OPXPolygon> green;
};
ProblemsShapes problemsFoundShapes(const QSizeF &viewSize, const QSizeF &dirtySize);

// Progress band slide, in the common superview's design coordinates. T is the
// top frame's origin y, B the bottom frame's top edge.
constexpr double kBandShownHeight = 57;
constexpr double kBandHiddenHeight = 1;
struct SlideTargets {
    QRectF band;
    QRectF middle;
};
SlideTargets showTargets(const QRectF &band, const QRectF &middle, const QRectF &topFrame,
                         const QRectF &bottomFrame);
SlideTargets hideTargets(const QRectF &band, const QRectF &middle, const QRectF &topFrame,
                         const QRectF &bottomFrame);

} // namespace OPXViewGeometry
