#pragma once
// A list cell with a 16-point image 3 points from the left and an editable,
// tail-truncated title beside it. The image comes from the decoration role;
// editing happens in the title rectangle.

#include <QStyledItemDelegate>

class QVImageAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    enum class HitResult { None, ContentArea, Other };

    static QRectF imageRectForBounds(const QRectF &frame, bool hasImage);
    static QRectF titleRectForBounds(const QRectF &frame, bool hasImage);
    // Whether a click at `point` (the list's coordinates) lands on the image.
    static HitResult hitTest(const QRectF &frame, bool hasImage, const QPointF &point);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
