#pragma once
// The cells of the Quick Cleanup lists, as item delegates:
//  - OPXPluginGroupCellDelegate: a cleaner's icon, bold title and subtitle
//    (kSubtitleRole), black text, 8 points of padding; with a link title
//    (kLinkRole) it draws the link at the right end, and only a click inside
//    the link's rectangle emits linkClicked.
//  - OPXProgressCellDelegate: for a double value in kProgressRole a progress
//    ring (radius 11, accent colour, no percentage text); for a string the
//    image of that name; nothing otherwise.
// Main thread only.

#include <QRectF>
#include <QSizeF>
#include <QIcon>
#include <QStyledItemDelegate>

class OPXPluginGroupCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kSubtitleRole = Qt::UserRole + 11;
    static constexpr int kLinkRole = Qt::UserRole + 12;
    static constexpr int kIconNameRole = Qt::UserRole + 13;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The roles the cell reads its subtitle, link title and icon name from.
    void setRoles(int subtitleRole, int linkRole, int iconNameRole)
    {
        m_subtitleRole = subtitleRole;
        m_linkRole = linkRole;
        m_iconNameRole = iconNameRole;
    }

    // The link's rectangle in a cell frame: it ends 20 points inside the right
    // edge and is centred vertically (never taller than the frame).
    static QRectF linkRect(const QRectF &cellFrame, const QSizeF &linkSize);
    static QSizeF linkSize(const QString &title);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void linkClicked(const QModelIndex &index);

private:
    QIcon iconForIndex(const QModelIndex &index) const;

    int m_subtitleRole = kSubtitleRole;
    int m_linkRole = kLinkRole;
    int m_iconNameRole = kIconNameRole;
};

class OPXProgressCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kProgressRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
