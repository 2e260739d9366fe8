#pragma once
// The free-space wiper's progress bar: a grey rounded frame, a white inner
// track and the accent-coloured fill, rounded on the left only until the bar
// is full. Main thread (it paints); fillGeometry() is pure.

#include <QRectF>

class QPainter;

class OPXProgressIndicatorDrawer {
public:
    struct Fill {
        QRectF rect;           // the filled part
        bool allCornersRounded; // a full bar; otherwise only the left corners
    };
    // The fill for a value (clamped to 0…1) in a bar's frame.
    static Fill fillGeometry(double value, const QRectF &frame);
    static void drawWithValue(QPainter &painter, double value, const QRectF &frame);
};
