#pragma once
// A list cell with a check box in its left 32 points and the row's icon scaled
// into the rest. The check state comes from Qt::CheckStateRole; a partly
// checked row shows a checked box.

#include <QStyledItemDelegate>

class OPXButtonWithImageCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
