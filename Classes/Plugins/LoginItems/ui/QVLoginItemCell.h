#pragma once
// Draws the title column of a login-items row (icon, name and, on the
// hovered row, the round plus and minus buttons) and turns a press on one of
// the buttons into a call of the table's QVLoginItemPluginTableViewDelegate.
//
// The geometry is a pure function of the cell frame and the title's width:
//   icon   (x + 1, y + 1), (h - 2) square
//   title  x 2 right of the icon, y + 2, the title's natural width, height h
//   plus   2 right of the title, y + 1, (h - 2) square
//   minus  1 right of plus,      y + 1, (h - 2) square
// so the buttons follow the end of the title, not the column's edge.
//
// Before each row is painted the cell takes the row's image (decoration),
// text (display) and hoverVisible (the row is the table's rowNum()); it keeps
// nothing between rows. A press on a button acts at once and is consumed
// (the row's selection does not change); a press elsewhere is left to the
// table. Main thread.

#include <QIcon>
#include <QRectF>
#include <QStyledItemDelegate>

class QVMouseTrackingTableView;

class QVLoginItemCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QVLoginItemCell(QVMouseTrackingTableView *table);

    static QRectF imageRectInCellFrame(const QRectF &frame);
    static QRectF textFrameInCellFrame(const QRectF &frame, qreal textWidth);
    static QRectF plusFrameInCellFrame(const QRectF &frame, qreal textWidth);
    static QRectF minusFrameInCellFrame(const QRectF &frame, qreal textWidth);
    // The title's natural width in the font.
    static qreal textWidth(const QString &text, const QFont &font);

    bool hoverVisible() const { return m_hoverVisible; }
    void setHoverVisible(bool visible) { m_hoverVisible = visible; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    QIcon image() const { return m_image; }
    void setImage(const QIcon &image) { m_image = image; }

    // Draws the image scaled into the rectangle.
    static void drawImage(QPainter *painter, const QIcon &image, const QRectF &rect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QStyleOptionViewItem &option,
                               const QColor &textColor) const;
    void takeRow(const QModelIndex &index);
    static QIcon plusImage();
    static QIcon minusImage();

    QVMouseTrackingTableView *m_table;
    bool m_hoverVisible = false;
    QString m_text;
    QIcon m_image;
};
