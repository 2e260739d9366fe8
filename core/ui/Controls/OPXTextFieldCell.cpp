/*
 * Paints a list cell in two passes: the style draws the item without text, then the text goes into
 * a rectangle supplied by a virtual method. A subclass can thus move the text without touching the
 * painting.
 */
#include "core/ui/Controls/OPXTextFieldCell.h"

#include "core/Design/OPXCellGeometry.h"

#include <QApplication>
#include <QPainter>

bool OPXTextFieldCell::isRightAligned(const QStyleOptionViewItem &option)
{
    // Only the horizontal bits count, so right plus vertically centred is true and horizontally
    // centred is false.
    return (option.displayAlignment & Qt::AlignHorizontal_Mask) & (Qt::AlignRight | Qt::AlignTrailing);
}

QRectF OPXTextFieldCell::drawingRectForBounds(const QRectF &bounds,
                                              const QStyleOptionViewItem &option) const
{
    return OPXCellGeometry::textFieldDrawingRect(bounds, isRightAligned(option), bounds);
}

void OPXTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    // Fills in the index's text, font and alignment; drawingRectForBounds is given this copy
    // because an override may measure the text.
    initStyleOption(&opt, index);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // Background and selection over the whole cell, the text in its rectangle.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    const QRectF rect = drawingRectForBounds(QRectF(option.rect), opt);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color((opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                             : QPalette::Text));
    // Eliding to the rectangle's width, not the cell's, keeps long text out of the space the
    // rectangle leaves free.
    painter->drawText(rect, int(opt.displayAlignment),
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, int(rect.width())));
    painter->restore();
}
