/*
 * Paints a pop-up button in two layers: a gradient bezel in the cell's colours, then the title
 * with its double arrow. Subclasses can replace the bezel, while drawTitle() is not virtual and
 * looks the same for all of them.
 */
#include "core/ui/Controls/OPXGradientPopUpButtonCell.h"

#include "CommonUI/ui/LUNGradientButtonDrawer.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

void OPXGradientPopUpButtonCell::drawBezel(QPainter &painter, const QRectF &frame, bool enabled,
                                           bool highlighted) const
{
    LUNGradientButtonDrawer::draw(painter, frame, m_gradientColor1, m_gradientColor2, m_borderColor,
                                  enabled, highlighted);
}

void OPXGradientPopUpButtonCell::drawTitle(QPainter &painter, const QString &title,
                                           const QRectF &frame) const
{
    const QColor grey = OPXToQColor(OPXDesignDefines::buttonDarkFontColor());
    const QFont font = OPXToQFont(OPXDesignDefines::coloredButtonFont());
    // Leaves 10 points on the left and 24 on the right for the arrow: in a frame 120 wide the
    // title has 86 points, from 10 to 96.
    const QRectF textRect = frame.adjusted(10, 0, -24, 0);
    painter.save();
    painter.setFont(font);
    painter.setPen(grey);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(title, Qt::ElideRight, textRect.width()));
    // The pop-up's double arrow at the right.
    painter.setRenderHint(QPainter::Antialiasing);
    // For a frame of 120 by 28 at the origin the centre is (107, 14). The arrows span 103.5 to
    // 110.5 across, clear of the title, and 8 to 20 down.
    const double cx = frame.right() - 13, cy = frame.center().y();
    QPainterPath arrows;
    arrows.moveTo(cx - 3.5, cy - 2);
    arrows.lineTo(cx, cy - 6);
    arrows.lineTo(cx + 3.5, cy - 2);
    // Starts a second, separate stroke, so no line joins the upper and lower arrow.
    arrows.moveTo(cx - 3.5, cy + 2);
    arrows.lineTo(cx, cy + 6);
    arrows.lineTo(cx + 3.5, cy + 2);
    painter.setPen(QPen(grey, 1.5));
    painter.drawPath(arrows);
    painter.restore();
}
