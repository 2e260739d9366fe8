#pragma once
// The look of a gradient pop-up button: the gradient bezel with free colours
// and the title in dark grey, coloured-button font. Painting is main-thread.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

class OPXGradientPopUpButtonCell {
public:
    virtual ~OPXGradientPopUpButtonCell() = default;

    QColor gradientColor1() const { return m_gradientColor1; }
    void setGradientColor1(const QColor &color) { m_gradientColor1 = color; }
    QColor gradientColor2() const { return m_gradientColor2; }
    void setGradientColor2(const QColor &color) { m_gradientColor2 = color; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color) { m_borderColor = color; }

    virtual void drawBezel(QPainter &painter, const QRectF &frame, bool enabled, bool highlighted) const;
    // The title (grey 49, coloured-button font) left of the arrow, and the arrow.
    void drawTitle(QPainter &painter, const QString &title, const QRectF &frame) const;

private:
    QColor m_gradientColor1;
    QColor m_gradientColor2;
    QColor m_borderColor;
};
