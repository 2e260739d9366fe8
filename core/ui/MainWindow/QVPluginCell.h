#pragma once
// Paints a sidebar row. A tool row: its 24-point icon, its title, and on the
// right either the size badge or, while the tool scans, the tool's spinner
// (a real widget placed over the row). A group row: its title only.

#include <QFont>
#include <QStyledItemDelegate>

class QVPluginCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QVPluginCell(QObject *parent = nullptr);
    ~QVPluginCell() override;

    QFont font() const { return m_font; }
    // Where a tool row's title is drawn (elided to its width): it ends before
    // the badge or the spinner. Empty for a group row.
    QRectF titleRectForRow(const QRectF &row, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void drawBadge(QPainter *painter, const QRectF &row, const QString &badge, bool highlighted) const;
    void updateProgressIndicator(const QModelIndex &index, const QRectF &row, const QStyleOptionViewItem &option,
                                 bool scanning) const;

    QFont m_font;
};
