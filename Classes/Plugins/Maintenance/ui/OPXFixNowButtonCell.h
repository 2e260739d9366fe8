#pragma once
// The "Fix now" link of the periodic-scripts panel. It draws (the link
// colour, underlined, centred) and reacts only while its row's job is in the
// error state; a left click then emits fixNowClicked(row) and is taken,
// otherwise the click passes. The row is OPXTwoLineCell::RowRole.

#include <QStyledItemDelegate>

class OPXFixNowButtonCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString title();
    // Where the title is drawn: its natural size centred in the cell (floored).
    static QRect titleRect(const QRect &cellFrame, const QSize &titleSize);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void fixNowClicked(int row);
};
