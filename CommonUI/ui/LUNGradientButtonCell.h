#pragma once
// The look of a gradient button: its title colour and its three bezel colours,
// and the painting of bezel and title. The colours may be read and replaced
// from any thread; painting happens on the main thread.
//
// A cell made in code starts without colours (invalid QColor, nothing
// painted in that colour); fromInterfaceDefaults() gives the colours a button
// laid out by a screen starts with.

#include "LUNCommonUIExport.h"

#include <QColor>
#include <QMutex>
#include <QRectF>
#include <QString>

class QFont;
class QPainter;

class LUNCOMMONUI_EXPORT LUNGradientButtonCell {
public:
    LUNGradientButtonCell() = default;
    virtual ~LUNGradientButtonCell() = default;
    LUNGradientButtonCell(const LUNGradientButtonCell &) = delete;
    LUNGradientButtonCell &operator=(const LUNGradientButtonCell &) = delete;

    // Control text colour, white, light grey and grey.
    void applyInterfaceDefaults();

    QColor titleColor() const;
    void setTitleColor(const QColor &color);
    QColor gradientColor1() const;
    void setGradientColor1(const QColor &color);
    QColor gradientColor2() const;
    void setGradientColor2(const QColor &color);
    QColor borderColor() const;
    void setBorderColor(const QColor &color);

    // The title colour for a state: titleColor, or LUNShadow of it when disabled.
    QColor titleColorForState(bool enabled) const;

    virtual void drawBezel(QPainter &painter, const QRectF &frame, bool enabled, bool highlighted) const;
    // Draws the title centred in `frame`; answers the rectangle it used.
    virtual QRectF drawTitle(QPainter &painter, const QString &title, const QFont &font,
                             const QRectF &frame, bool enabled) const;

private:
    mutable QMutex m_lock;
    QColor m_titleColor;
    QColor m_gradientColor1;
    QColor m_gradientColor2;
    QColor m_borderColor;
};
