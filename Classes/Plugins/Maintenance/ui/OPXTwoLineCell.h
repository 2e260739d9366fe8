#pragma once
// The name cell of the periodic-scripts panel: the script's name in bold over
// "Configuration issues detected" or "No issues found" (small font), the two
// lines filling a 32-point band centred vertically in the cell inset by 10
// left and right and 1 top and bottom. It takes no clicks.
// The model's OPXTwoLineCell::RowRole holds the OPXPeriodicUIObject.

#include <QRect>
#include <QStyledItemDelegate>

class OPXTwoLineCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int RowRole = Qt::UserRole + 1;
    static constexpr int kBandHeight = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The 32-point band of the two lines in a cell frame.
    static QRect bandRect(const QRect &cellFrame);
    static QString stateText(bool daemonInErrorState);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &) override
    {
        return false;
    }
};
