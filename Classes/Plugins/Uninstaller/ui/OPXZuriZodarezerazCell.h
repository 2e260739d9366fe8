#pragma once
// Draws one row of an uninstaller browser: a check box in the leftmost 24
// points, the node's icon (20 × 20 at x + 24, centred vertically) and its
// display name from x + 50, elided in the middle (names of one maker share
// their beginning). The row's tool tip is the node's path, after the whole
// name when the name is cut. A left press inside
// the check box turns 0 into 1 and 1 or -1 into 0; the press still selects
// the row. Disabled rows (empty categories) ignore presses. Rows are 30 high.
//
// Works over a QVFileSystemTreeModel. Main thread.

#include <QFontMetrics>
#include <QRect>
#include <QStyledItemDelegate>

class OPXZuriZodarezerazCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 30;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect checkboxFrameForBounds(const QRect &bounds);
    static QRect iconRectForBounds(const QRect &bounds);
    static QRect textRectForBounds(const QRect &bounds);
    // The state a check-box press leaves: 0 → 1; 1 and -1 → 0.
    static qint64 stateAfterClick(qint64 state) { return state == 0 ? 1 : 0; }

    // The name as drawn in a text frame that wide.
    static QString displayedName(const QString &name, const QFontMetrics &metrics, int width);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The whole name before the path as the tool tip of a row whose name is cut.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    // After a check-box press changed a node's state.
    void checkStateToggled(const QModelIndex &index);
};

// The icon of a node's row or preview: the image file or themed icon it
// names, else the file's own icon by path. Main thread.
class QIcon;
class QString;
QIcon QVIconForNode(const QString &iconName, const QString &path);
