/*
 * Paints a list row from its model data: the decoration role gives the icon, the display role the
 * text. paint() does not call the base delegate, so these two are all it draws, and the static
 * rectangle helpers decide where each goes.
 */
#include "core/ui/Controls/OPXImageAndTextCell.h"

#include "core/Design/OPXCellGeometry.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>

QRectF OPXImageAndTextCell::imageRectForBounds(const QRectF &frame, bool hasImage)
{
    return OPXCellGeometry::imageAndTextImageRect(frame, hasImage);
}

QRectF OPXImageAndTextCell::textRectForBounds(const QRectF &frame, bool hasImage, double textHeight)
{
    // The image width comes from the same helper that paint() places the icon with, so the text is
    // laid out against the image as drawn.
    return OPXCellGeometry::imageAndTextTextRect(frame, imageRectForBounds(frame, hasImage).width(),
                                                 textHeight);
}

QFont OPXImageAndTextCell::textFont()
{
    return OPXSystemFont(12);
}

void OPXImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QRectF frame = QRectF(option.rect);
    // Data that cannot become a QIcon yields a null icon, which counts as no image.
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const bool hasImage = !icon.isNull();
    if (hasImage)
        icon.paint(painter, imageRectForBounds(frame, true).toRect());
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    const QRectF rect = textRectForBounds(frame, hasImage, metrics.height());
    painter->save();
    painter->setFont(font);
    painter->setPen((option.state & QStyle::State_Selected) ? Qt::white : Qt::black);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop,
                      metrics.elidedText(text, Qt::ElideRight, rect.width()));
    painter->restore();
}
