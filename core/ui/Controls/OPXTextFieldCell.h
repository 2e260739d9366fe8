#pragma once
// A list text cell whose right-aligned text keeps a 12-point band free at the
// right edge.

#include <QStyledItemDelegate>

class OPXTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the text of `index` is drawn within `bounds`.
    virtual QRectF drawingRectForBounds(const QRectF &bounds, const QStyleOptionViewItem &option) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    static bool isRightAligned(const QStyleOptionViewItem &option);
};
