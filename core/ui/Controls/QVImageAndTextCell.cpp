/*
 * Draws a cell's image itself and leaves the text to the style, with rectangles taken from the
 * shared cell geometry. Painting, measuring and editor placement each ask the index whether it has
 * an image, so they agree on the arrangement.
 */
#include "core/ui/Controls/QVImageAndTextCell.h"

#include "core/Design/OPXCellGeometry.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

namespace {
bool hasImage(const QModelIndex &index)
{
    // A missing or unsuitable decoration converts to a null icon and counts as no image.
    return !qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).isNull();
}
} // namespace

QRectF QVImageAndTextCell::imageRectForBounds(const QRectF &frame, bool withImage)
{
    return OPXCellGeometry::editableImageRect(frame, withImage);
}

QRectF QVImageAndTextCell::titleRectForBounds(const QRectF &frame, bool withImage)
{
    return OPXCellGeometry::editableTitleRect(frame, withImage, frame);
}

QVImageAndTextCell::HitResult QVImageAndTextCell::hitTest(const QRectF &frame, bool withImage,
                                                          const QPointF &point)
{
    // The image is tested first because the frame test below would answer Other for a point on it.
    if (OPXCellGeometry::editableHitsImage(frame, withImage, point))
        return HitResult::ContentArea;
    return frame.contains(point) ? HitResult::Other : HitResult::None;
}

void QVImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QRectF frame = QRectF(option.rect);
    const bool withImage = hasImage(index);
    if (withImage) {
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        icon.paint(painter, imageRectForBounds(frame, true).toRect());
    }
    QStyleOptionViewItem textOption = option;
    initStyleOption(&textOption, index);
    // initStyleOption has just copied the decoration into the option; without removing it the
    // style would draw the image a second time and indent the text for it.
    textOption.features &= ~QStyleOptionViewItem::HasDecoration;
    textOption.icon = QIcon();
    // Set after initStyleOption and in place of the view's own elide mode, so long titles lose
    // their end.
    textOption.textElideMode = Qt::ElideRight;
    textOption.rect = OPXCellGeometry::editableTextDrawRect(frame, withImage).toRect();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &textOption, painter, option.widget);
}

QSize QVImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    plain.features &= ~QStyleOptionViewItem::HasDecoration;
    plain.icon = QIcon();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // Measured without the icon, since the geometry helper is told separately whether there is an
    // image; leaving it in would count its space twice.
    const QSize base = style->sizeFromContents(QStyle::CT_ItemViewItem, &plain, QSize(), option.widget);
    return OPXCellGeometry::editableCellSize(QSizeF(base), hasImage(index)).toSize();
}

void QVImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    // Uses the title rectangle, so the editor follows the same image test as the painted cell.
    editor->setGeometry(titleRectForBounds(QRectF(option.rect), hasImage(index)).toRect());
}
