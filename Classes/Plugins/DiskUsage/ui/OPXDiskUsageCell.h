#pragma once
// Draws one row of the Disk Usage browser: a check box in the leftmost 24
// points, the node's icon (20 × 20 at x + 24, centred vertically), its name
// (12 pt) and under it its size (9 pt), over a background whose colour tells
// the size of a scanned node (green under 1 kB, yellow under 1 MB, orange
// under 1 GB, red from 1 GB; grey while not scanned; white for a node with
// nothing found yet), at alpha 0.2; a selected row gets the highlight colour
// at full strength instead.
//
// A left press in the check box turns 0 into 1 and 1 or -1 into 0 down the
// node's subtree (the ancestors recomputed), except for a node whose path
// contains the support folder's; the press still selects the row. Rows are
// 30 high. Geometry and colours are pure functions. Main thread.

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

class OPXDiskUsageCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 30;

    enum class Background { Green, Yellow, Orange, Red, Grey, White };

    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect rectForLabelColorForBounds(const QRect &bounds);
    static QRect checkboxFrameForBounds(const QRect &bounds);
    static QRect iconRectForBounds(const QRect &bounds);
    static QRect nameRectForBounds(const QRect &bounds);
    static QRect sizeRectForBounds(const QRect &bounds);

    static Background backgroundFor(qint64 scanningState, quint64 size);
    // The named colour at alpha 0.2.
    static QColor colorFor(Background background);
    // The size as base-1000 byte-count text; "Not scanned" for size 0 not scanned.
    static QString sizeString(qint64 scanningState, quint64 size);
    // Whether a press in the check box of the node at `path` may change it.
    static bool mayToggle(const QString &path);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // No tooltip with the full name beside a cut one.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    // After a check-box press changed a node's state.
    void checkStateToggled(const QModelIndex &index);
};
