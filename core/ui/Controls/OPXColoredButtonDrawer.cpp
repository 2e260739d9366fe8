/*
 * Turns a tone into its two gradient colours and border colour, and has the gradient drawer paint
 * them. The functions keep no state, so a cell can call them for any frame; drawButton() paints
 * the bezel first because the title lies on top of it.
 */
#include "core/ui/Controls/OPXColoredButtonDrawer.h"

#include "CommonUI/ui/LUNGradientButtonDrawer.h"
#include "core/Design/OPXTones.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetricsF>
#include <QPainter>

void OPXColoredButtonDrawer::drawBazel(QPainter &painter, quint64 tone, bool enabled,
                                       bool highlighted, const QRectF &frame)
{
    const std::optional<OPXToneColors> colors = OPXColorsForTone(tone);
    // Only the bezel is skipped for an unknown tone; drawButton() goes on to draw the title.
    if (!colors)
        return;
    LUNGradientButtonDrawer::draw(painter, frame, OPXToQColor(colors->first),
                                  OPXToQColor(colors->second), OPXToQColor(colors->border), enabled,
                                  highlighted);
}

void OPXColoredButtonDrawer::drawButton(QPainter &painter, quint64 tone, bool enabled,
                                        bool highlighted, const QString &title, const QRectF &frame)
{
    drawBazel(painter, tone, enabled, highlighted, frame);
    drawTitle(painter, title, frame);
}

QRectF OPXColoredButtonDrawer::drawTitle(QPainter &painter, const QString &title, const QRectF &frame)
{
    const QFont font = OPXToQFont(OPXDesignDefines::coloredButtonFont());
    const QFontMetricsF metrics(font);
    const double h = metrics.height();
    // Centres one line of text vertically: a frame 28 high with text 18 high starts it 5 below the
    // top. The rectangle returned spans the frame's full width, not the title's.
    const QRectF rect(frame.x(), frame.y() + (frame.height() - h) / 2.0, frame.width(), h);
    // The painter belongs to the caller, so its font and pen are put back afterwards.
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(title, Qt::ElideRight, rect.width()));
    painter.restore();
    return rect;
}
