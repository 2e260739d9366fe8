/*
 * Paints the bar as three filled layers, each smaller than and drawn over the one before, with the
 * top layer's size worked out by a separate calculation that needs no painter.
 */
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXProgressIndicatorDrawer.h"

#include "CommonUI/LUNRoundedRect.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

OPXProgressIndicatorDrawer::Fill OPXProgressIndicatorDrawer::fillGeometry(double value, const QRectF &frame)
{
    const QRectF inner = frame.adjusted(2, 2, -2, -2);
    const double clamped = std::clamp(value, 0.0, 1.0);
    // Rounding up shows a sliver at the first sign of progress: a frame 104 wide has an inner
    // width of 100, so 0.001 gives 1 and 0.5 gives 50.
    const double width = std::ceil(inner.width() * clamped);
    // The tolerance lets a value a rounding error short of 1 still count as full and get its right
    // corners rounded.
    return {QRectF(inner.x(), inner.y(), width, inner.height()), std::fabs(clamped - 1.0) < 1.1920928955078125e-7};
}

void OPXProgressIndicatorDrawer::drawWithValue(QPainter &painter, double value, const QRectF &frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath outer;
    outer.addRoundedRect(frame, 3, 3);
    painter.fillPath(outer, OPXToQColor(OPXDesignDefines::platformGrey()));
    QPainterPath track;
    track.addRoundedRect(frame.adjusted(1, 1, -1, -1), 2, 2);
    painter.fillPath(track, Qt::white);
    const Fill fill = fillGeometry(value, frame);
    // At value 0 the width is 0 and the white track stays bare.
    if (fill.rect.width() > 0) {
        QPainterPath path;
        if (fill.allCornersRounded)
            path.addRoundedRect(fill.rect, 1, 1);
        else
            path = lun_bezierPathWithRoundedRect(fill.rect, LUNRectCornerBottomLeft | LUNRectCornerTopLeft, 1);
        painter.fillPath(path, OPXToQColor(OPXDesignDefines::accentColor()));
    }
    painter.restore();
}
