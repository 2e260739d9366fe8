#pragma once
// A list cell that draws the row's image (decoration role) over the whole cell.

#include <QStyledItemDelegate>

class OPXImageCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
