/*
 * Paints one list row as a chain: the icon's rectangle anchors the title, and the title's anchors
 * the subtitle. Positions come from OPXCellGeometry, while the fonts chosen here supply the line
 * heights. The functions keep no state, so whatever a step needs from the one before it arrives
 * through its anchor argument.
 */
#include "core/ui/Controls/OPXIconTittleSubtitleDrawer.h"

#include "core/Design/OPXCellGeometry.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
// Answers the whole layout rectangle, not the narrower extent of the painted text, so a subtitle
// placed from it does not depend on how long a non-empty title is. Saving and restoring keeps the
// font and pen from leaking into the caller's painter.
QRectF drawText(QPainter &painter, const QString &text, const QFont &font, const QColor &color,
                const QRectF &rect)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
    painter.restore();
    return rect;
}
} // namespace

void OPXIconTittleSubtitleDrawer::draw(QPainter &painter, const QIcon &icon, const QSizeF &iconSize,
                                       const QString &title, const QString &subtitle,
                                       const QColor &titleColor, const QColor &subtitleColor,
                                       double padding, const QRectF &frame)
{
    const QRectF iconRect = drawIcon(painter, icon, iconSize, padding, frame);
    const QRectF titleRect = drawTitle(painter, title, titleColor, iconRect, frame);
    drawSubtitle(painter, subtitle, subtitleColor, titleRect, frame);
}

QRectF OPXIconTittleSubtitleDrawer::iconRect(const QIcon &icon, const QSizeF &iconSize,
                                             double padding, const QRectF &bounds)
{
    // A null icon takes no place whatever iconSize says; the title is then handed an empty anchor.
    if (icon.isNull())
        return {};
    return OPXCellGeometry::iconRect(iconSize, padding, bounds);
}

QRectF OPXIconTittleSubtitleDrawer::drawIcon(QPainter &painter, const QIcon &icon,
                                             const QSizeF &iconSize, double padding,
                                             const QRectF &bounds)
{
    const QRectF rect = iconRect(icon, iconSize, padding, bounds);
    if (!rect.isEmpty())
        icon.paint(&painter, rect.toRect());
    return rect;
}

QRectF OPXIconTittleSubtitleDrawer::drawTitle(QPainter &painter, const QString &title,
                                              const QColor &color, const QRectF &anchor,
                                              const QRectF &bounds)
{
    if (title.isEmpty())
        return {};
    // The same font is measured and painted; changing it in only one of the two places would make
    // the rectangle's height disagree with the text.
    const QFont font = OPXSystemFont(13, true);
    const QRectF rect = OPXCellGeometry::titleRect(anchor, bounds, QFontMetricsF(font).height());
    return drawText(painter, title, font, color, rect);
}

QRectF OPXIconTittleSubtitleDrawer::drawSubtitle(QPainter &painter, const QString &subtitle,
                                                 const QColor &color, const QRectF &anchor,
                                                 const QRectF &bounds)
{
    if (subtitle.isEmpty())
        return {};
    const QFont font = OPXSystemFont(12);
    const QRectF rect = OPXCellGeometry::subtitleRect(anchor, bounds, QFontMetricsF(font).height());
    return drawText(painter, subtitle, font, color, rect);
}
