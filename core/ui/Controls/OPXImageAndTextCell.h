#pragma once
// A list cell with a square image as high as the row and the row's text
// beside it (12 points; white on a selected row, black otherwise).

#include <QStyledItemDelegate>

class OPXImageAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    static QRectF imageRectForBounds(const QRectF &frame, bool hasImage);
    static QRectF textRectForBounds(const QRectF &frame, bool hasImage, double textHeight);
    static QFont textFont();
};
