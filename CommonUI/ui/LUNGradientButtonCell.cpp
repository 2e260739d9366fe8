/*
 * Keeps four colours behind one mutex and paints a bezel and a title from them. Painting reads
 * through the same locked getters as other callers, so a colour is never seen half-written. Each
 * getter locks separately, so a repaint during a change of several colours can mix old and new
 * ones.
 */
#include "CommonUI/ui/LUNGradientButtonCell.h"

#include "CommonUI/LUNColorRules.h"
#include "CommonUI/ui/LUNGradientButtonDrawer.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

// Holds no lock itself, because each setter takes the non-recursive m_lock and would deadlock
// under it.
void LUNGradientButtonCell::applyInterfaceDefaults()
{
    setTitleColor(QApplication::palette().color(QPalette::ButtonText));
    setGradientColor1(Qt::white);
    setGradientColor2(Qt::lightGray);
    setBorderColor(Qt::gray);
}

#define LUN_CELL_COLOR(getter, setter, member)                                                    \
    QColor LUNGradientButtonCell::getter() const                                                  \
    {                                                                                             \
        QMutexLocker lock(&m_lock);                                                               \
        return member;                                                                            \
    }                                                                                             \
    void LUNGradientButtonCell::setter(const QColor &color)                                       \
    {                                                                                             \
        QMutexLocker lock(&m_lock);                                                               \
        member = color;                                                                           \
    }

LUN_CELL_COLOR(titleColor, setTitleColor, m_titleColor)
LUN_CELL_COLOR(gradientColor1, setGradientColor1, m_gradientColor1)
LUN_CELL_COLOR(gradientColor2, setGradientColor2, m_gradientColor2)
LUN_CELL_COLOR(borderColor, setBorderColor, m_borderColor)
#undef LUN_CELL_COLOR

QColor LUNGradientButtonCell::titleColorForState(bool enabled) const
{
    const QColor color = titleColor();
    // The shadow is worked out on each call and not stored, so enabling the button again brings
    // back the full colour.
    return enabled ? color : LUNShadow(color);
}

void LUNGradientButtonCell::drawBezel(QPainter &painter, const QRectF &frame, bool enabled,
                                      bool highlighted) const
{
    LUNGradientButtonDrawer::draw(painter, frame, gradientColor1(), gradientColor2(), borderColor(),
                                  enabled, highlighted);
}

QRectF LUNGradientButtonCell::drawTitle(QPainter &painter, const QString &title, const QFont &font,
                                        const QRectF &frame, bool enabled) const
{
    painter.save();
    painter.setFont(font);
    const QColor color = titleColorForState(enabled);
    // Without a valid title colour the text takes the colour of the pen the painter came with, so
    // it is still drawn.
    painter.setPen(color.isValid() ? color : painter.pen().color());
    // Measured with the font set on the painter above, so that the shortened text fits the frame's
    // width.
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideRight, frame.width());
    QRectF used;
    painter.drawText(frame, Qt::AlignCenter, shown, &used);
    painter.restore();
    return used;
}
