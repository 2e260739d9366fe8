/*
 * Paints a bezel as two filled rounded rectangles, the gradient one over the border one, so that
 * only a thin ring of the border colour stays visible. The colours are first adapted to the
 * control state, then painted as they are.
 */
#include "CommonUI/ui/LUNGradientButtonDrawer.h"

#include "CommonUI/LUNColorRules.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

void LUNGradientButtonDrawer::draw(QPainter &painter, const QRectF &frame, const QColor &firstColor,
                                   const QColor &secondColor, const QColor &borderColor,
                                   bool enabled, bool highlighted)
{
    const LUNBezelColors colors =
        LUNBezelColorsForState({firstColor, secondColor, borderColor}, enabled, highlighted);
    drawPlain(painter, frame, colors.first, colors.second, colors.border);
}

void LUNGradientButtonDrawer::drawPlain(QPainter &painter, const QRectF &frame,
                                        const QColor &firstColor, const QColor &secondColor,
                                        const QColor &borderColor)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QPainterPath outer;
    outer.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    // An invalid QColor would still fill as black, so an unset border has to skip the fill.
    if (borderColor.isValid())
        painter.fillPath(outer, borderColor);

    // A frame of 100 by 30 at (0, 0) gives 98 by 28 at (1, 1). Both paths use the same radius, so
    // the ring is slightly wider at the corners, about 1.4 against 1.
    const QRectF inner = innerRect(frame);
    QPainterPath innerPath;
    innerPath.addRoundedRect(inner, kCornerRadius, kCornerRadius);
    if (firstColor.isValid() || secondColor.isValid()) {
        // A missing colour paints nothing at its end of the gradient.
        QLinearGradient gradient(inner.topLeft(), inner.bottomLeft());
        gradient.setColorAt(0, firstColor.isValid() ? firstColor : QColor(Qt::transparent));
        gradient.setColorAt(1, secondColor.isValid() ? secondColor : QColor(Qt::transparent));
        painter.fillPath(innerPath, gradient);
    }
    painter.restore();
}
