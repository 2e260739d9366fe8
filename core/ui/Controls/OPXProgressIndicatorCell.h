#pragma once
// A circular progress: a full background ring, an arc for the value from the
// start angle, and the value as a whole percentage in the middle. Every
// property may be read and written from any thread; painting is main-thread.

#include "Platform/Foundation/Error.h"

#include <QColor>
#include <QFont>
#include <QMutex>
#include <QRectF>
#include <QVariant>

class QPainter;

class OPXProgressIndicatorCell {
public:
    OPXProgressIndicatorCell();

    // Accepts only a number; anything else (an invalid variant included) is
    // refused with an internal-inconsistency error and the value is kept.
    tw::OptionalError setObjectValue(const QVariant &value);
    double doubleValue() const;

    bool drawsText() const;
    void setDrawsText(bool draws);
    QColor color() const;
    void setColor(const QColor &color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QColor textColor() const;
    void setTextColor(const QColor &color);
    double startAngle() const;
    void setStartAngle(double degrees);
    double radius() const;
    void setRadius(double radius);
    double width() const;
    void setWidth(double width);
    double minValue() const;
    void setMinValue(double value);
    double maxValue() const;
    void setMaxValue(double value);
    QFont font() const;
    void setFont(const QFont &font);

    double normalizedValue() const;
    QString text() const;
    void draw(QPainter &painter, const QRectF &frame) const;

private:
    mutable QMutex m_lock;
    double m_value = 0;
    bool m_drawsText = true;
    QColor m_color;
    QColor m_backgroundColor;
    QColor m_textColor;
    double m_startAngle = 270;
    double m_radius = 16;
    double m_width = 5;
    double m_minValue = 0;
    double m_maxValue = 1;
    QFont m_font;
};
