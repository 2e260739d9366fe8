#pragma once
// The task list's row: the short title (12-point system font, black when
// highlighted, else dark grey) at x 20, centred in the cell inset by 40 and
// 10; a 1-point divider along the bottom; and the on/off switch, drawn in the
// rightmost 32 points of the cell inset by 25 on every side. The switch is
// the only part that reacts: a press inside it is taken, and the release
// emits stateChangedAction(row); clicks elsewhere pass to the table (they
// select the row). Rows come from OPXMaintenanceTaskRowsModel.

#include <QRectF>
#include <QStyledItemDelegate>

class OPXMaintenanceCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QRectF frameForButtonInCellFrame(const QRectF &cellFrame);
    // Where the title is drawn for its measured size (x 20 of the view).
    static QRectF titleFrame(const QRectF &cellFrame, const QSizeF &titleSize);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void stateChangedAction(int row);
};
