#pragma once
// Paints the gradient bezel shared by the gradient buttons and the
// application's coloured buttons and pop-ups: a rounded rectangle (radius 5)
// filled with the border colour and, 1 point inside it, a rounded rectangle
// filled with a vertical gradient from the first colour at the top to the
// second at the bottom. Main thread only (it paints).

#include "LUNCommonUIExport.h"

#include <QColor>
#include <QRectF>

class QPainter;

class LUNCOMMONUI_EXPORT LUNGradientButtonDrawer {
public:
    static constexpr double kCornerRadius = 5.0;

    // The bezel for a control state (see LUNBezelColorsForState).
    static void draw(QPainter &painter, const QRectF &frame, const QColor &firstColor,
                     const QColor &secondColor, const QColor &borderColor, bool enabled,
                     bool highlighted);
    // The bezel with the colours as given.
    static void drawPlain(QPainter &painter, const QRectF &frame, const QColor &firstColor,
                          const QColor &secondColor, const QColor &borderColor);
    // The rectangle the gradient fills: the frame inset by 1 on every side.
    static QRectF innerRect(const QRectF &frame) { return frame.adjusted(1, 1, -1, -1); }
};
