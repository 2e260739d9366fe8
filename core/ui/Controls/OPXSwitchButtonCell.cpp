/*
 * Paints the switch in two layers, the track first and the knob over it, both depending on m_on.
 */
#include "core/ui/Controls/OPXSwitchButtonCell.h"

#include "core/Design/OPXControlGeometry.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QPainter>
#include <QPainterPath>

void OPXSwitchButtonCell::draw(QPainter &painter, const QRectF &frame) const
{
    drawBackground(painter, frame);
    drawSlider(painter, frame);
}

void OPXSwitchButtonCell::drawBackground(QPainter &painter, const QRectF &frame) const
{
    const QColor lightGrey = OPXToQColor(OPXDesignDefines::platformLightGrey());
    // Off, outline and fill share one light grey and no edge shows; on, a grey outline surrounds
    // the link colour.
    const QColor outline = m_on ? OPXToQColor(OPXDesignDefines::platformGrey()) : lightGrey;
    const QColor fill = m_on ? OPXToQColor(OPXDesignDefines::linkColor()) : lightGrey;
    const double radius = OPXControlGeometry::switchCornerRadius(frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    // Half a pixel in on each side keeps the one-wide outline inside the frame: 38 x 22 gives a
    // path of 37 x 21.
    body.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(body, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(body);
    painter.restore();
}

void OPXSwitchButtonCell::drawSlider(QPainter &painter, const QRectF &frame) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(OPXControlGeometry::switchKnobRect(frame, m_on));
    painter.restore();
}
