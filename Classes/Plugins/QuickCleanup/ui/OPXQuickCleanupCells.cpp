/*
 * Paints the rows of the cleanup lists and hit-tests the link drawn inside a group row. For a
 * group row the style first draws background, selection and check box from an option stripped of
 * text and icon; the delegate then lays its own icon, texts and link over the remaining area.
 * Painting and mouse handling derive the link's place through the same helpers, so the clickable
 * area is the one drawn. The progress cell leaves the style out and picks a ring, an image or
 * nothing from the type of its value.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupCells.h"

#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXIconTittleSubtitleDrawer.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXProgressIndicatorCell.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Used for both measuring and drawing; a font changed on one side only would make the link's text
// and its clickable rectangle differ.
QFont linkFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setUnderline(true);
    return font;
}

// Where the icon, title and subtitle go: the style's text area, never over the
// row's check box (an option without text gets a text area that starts at the
// cell's left edge in some styles).
QRect contentRect(const QStyleOptionViewItem &option)
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
    if (option.features & QStyleOptionViewItem::HasCheckIndicator) {
        const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, option.widget);
        // QRect::right() is the last column inside the box, hence the + 1; the 4 is a gap. A box
        // at left 3 and 16 wide has right() 18, so the content starts at 23 or further right.
        rect.setLeft(std::max(rect.left(), check.right() + 1 + 4));
    }
    return rect;
}

} // namespace

// The model's decoration wins over the icon name; a transparent image stands in when neither gives
// an icon, so the result is never null.
QIcon OPXPluginGroupCellDelegate::iconForIndex(const QModelIndex &index) const
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull())
        return decoration.value<QIcon>();
    const QString name = index.data(m_iconNameRole).toString();
    QIcon icon = name.isEmpty() ? QIcon() : OPXQuickCleanupViewController::iconNamed(name);
    if (icon.isNull()) {
        // The title and subtitle are laid out after the icon's place: without
        // an image they would start at the view's left edge, under the mark.
        static const QIcon blank = [] {
            QPixmap pixmap(32, 32);
            pixmap.fill(Qt::transparent);
            return QIcon(pixmap);
        }();
        icon = blank;
    }
    return icon;
}

QRectF OPXPluginGroupCellDelegate::linkRect(const QRectF &cellFrame, const QSizeF &size)
{
    // An empty size means no link: paint() skips the null rectangle, and it contains no point for
    // editorEvent().
    if (size.isEmpty())
        return {};
    // In a frame at 0, 0 of 400 by 52, a link of 50 by 16 gets x = 400 - 20 - 50 = 330 and y = (52
    // - 16) / 2 = 18.
    const double x = cellFrame.x() + cellFrame.width() - 20 - size.width();
    const double height = std::min(cellFrame.height(), size.height());
    const double y = cellFrame.height() > size.height() ? cellFrame.y() + (cellFrame.height() - size.height()) / 2
                                                        : cellFrame.y();
    return {x, y, size.width(), height};
}

QSizeF OPXPluginGroupCellDelegate::linkSize(const QString &title)
{
    if (title.isEmpty())
        return {};
    const QFontMetricsF metrics(linkFont());
    return {metrics.horizontalAdvance(title), metrics.height()};
}

void OPXPluginGroupCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // Background, selection and check box from the style; our own text.
    plain.text.clear();
    // Without the decoration flag the style keeps no room for an icon, which affects the area
    // contentRect() measures. editorEvent() has to strip its option in the same way.
    plain.icon = QIcon();
    plain.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle *style = plain.widget ? plain.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
    const QRect textRect = contentRect(plain);

    painter->save();
    const QString link = index.data(m_linkRole).toString();
    QRectF frame = QRectF(textRect);
    // Placed in the full text area, as in editorEvent(), before the frame is narrowed. For a link
    // starting at 330 the texts end at 322.
    const QRectF linkFrame = linkRect(frame, linkSize(link));
    if (!linkFrame.isEmpty())
        frame.setRight(linkFrame.left() - 8);
    // On the selection's colour every text takes the selection's text colour,
    // so the link stays readable (it keeps its underline).
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
    OPXIconTittleSubtitleDrawer::draw(*painter, iconForIndex(index), QSizeF(32, 32), index.data().toString(),
                                      index.data(m_subtitleRole).toString(), text, text, 8, frame);
    if (!linkFrame.isEmpty()) {
        QFont font = linkFont();
        font.setUnderline(selected || font.underline());
        painter->setFont(font);
        painter->setPen(selected ? text : OPXToQColor(OPXDesignDefines::linkColor()));
        painter->drawText(linkFrame, Qt::AlignCenter, link);
    }
    painter->restore();
}

QSize OPXPluginGroupCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A lower bound only: it leaves room around the 32-high icon, while a taller hint from the
    // base class is kept.
    size.setHeight(std::max(size.height(), 52));
    return size;
}

bool OPXPluginGroupCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const QString link = index.data(m_linkRole).toString();
        auto *mouse = static_cast<QMouseEvent *>(event);
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = QIcon();
        plain.features &= ~QStyleOptionViewItem::HasDecoration;
        const QRect textRect = contentRect(plain);
        if (linkRect(QRectF(textRect), linkSize(link)).contains(mouse->position())) {
            emit linkClicked(index);
            // Ends the event here, so a click on the link does not also reach the base class,
            // which toggles the check box.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void OPXProgressCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const QVariant value = index.data(kProgressRole);
    // Centres a 24 by 24 square in the cell: for a cell at x 100 and 60 wide, the left edge is 100
    // + 36 / 2 = 118.
    const QRectF square(option.rect.x() + (option.rect.width() - 24) / 2.0, option.rect.center().y() - 12.0, 24, 24);
    // The exact type decides, without conversion: an int draws nothing, although it could be read
    // as a double. A name without an image leaves the cell blank too.
    if (value.typeId() == QMetaType::QString) {
        const QIcon image = OPXIconNamed(value.toString());
        if (!image.isNull())
            image.paint(painter, square.toRect());
        return;
    }
    if (value.typeId() != QMetaType::Double)
        return;
    OPXProgressIndicatorCell ring;
    ring.setRadius(11);
    ring.setColor(OPXToQColor(OPXDesignDefines::accentColor()));
    ring.setBackgroundColor(QColor::fromRgbF(240.0 / 255, 240.0 / 255, 240.0 / 255, 1));
    ring.setDrawsText(false);
    ring.setObjectValue(value);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    ring.draw(*painter, square);
    painter->restore();
}
