/*
 * Lays a row out from left to right, each piece placed from the one before it, with frame
 * functions that painting and hit testing share. paint() lets the style draw an empty item, copies
 * the row's data into the cell and draws the contents on top. editorEvent() works the button
 * frames out again from the index and the option. Both must use the same font, title and frame, or
 * a press would miss the buttons as drawn.
 */
#include "Classes/Plugins/LoginItems/ui/QVLoginItemCell.h"

#include "Classes/Plugins/LoginItems/ui/QVLoginItemPluginTableViewDelegate.h"
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"
#include "Platform/Foundation/Bundle.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A round button drawn in place of a missing image.
QIcon roundButton(bool plus)
{
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plus ? QColor(64, 160, 64) : QColor(208, 64, 64));
    painter.drawEllipse(QRectF(1, 1, 34, 34));
    painter.setBrush(Qt::white);
    // The bar and the upright one for plus are both 18 by 4 and centred on (18, 18), the centre of
    // the circle.
    painter.drawRect(QRectF(9, 16, 18, 4));
    if (plus)
        painter.drawRect(QRectF(16, 9, 4, 18));
    // Ends the painting before the icon takes the pixmap; the painter would otherwise stay active
    // on it until the function returns.
    painter.end();
    return QIcon(pixmap);
}

QIcon bundleImage(const QString &name, bool plus)
{
    const QString path = tw::Bundle::mainBundle().pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? roundButton(plus) : QIcon(path);
}

} // namespace

QVLoginItemCell::QVLoginItemCell(QVMouseTrackingTableView *table)
    : QStyledItemDelegate(table)
    , m_table(table)
{
}

QRectF QVLoginItemCell::imageRectInCellFrame(const QRectF &frame)
{
    const qreal side = frame.height() - 2;
    return QRectF(frame.x() + 1, frame.y() + 1, side, side);
}

QRectF QVLoginItemCell::textFrameInCellFrame(const QRectF &frame, qreal textWidth)
{
    const QRectF image = imageRectInCellFrame(frame);
    return QRectF(image.right() + 2, image.y() + 1, textWidth, frame.height());
}

QRectF QVLoginItemCell::plusFrameInCellFrame(const QRectF &frame, qreal textWidth)
{
    const qreal side = frame.height() - 2;
    return QRectF(textFrameInCellFrame(frame, textWidth).right() + 2, frame.y() + 1, side, side);
}

QRectF QVLoginItemCell::minusFrameInCellFrame(const QRectF &frame, qreal textWidth)
{
    const qreal side = frame.height() - 2;
    // For a frame at x 0 with height 20 and a title 50 wide, the icon spans 1 to 19, the title 21
    // to 71, plus 73 to 91 and minus 92 to 110.
    return QRectF(plusFrameInCellFrame(frame, textWidth).right() + 1, frame.y() + 1, side, side);
}

qreal QVLoginItemCell::textWidth(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QIcon QVLoginItemCell::plusImage()
{
    // Built at the first call and not at program start, because a QPixmap needs the GUI
    // application to exist; later calls share it.
    static const QIcon image = bundleImage(QStringLiteral("rounded_plus"), true);
    return image;
}

QIcon QVLoginItemCell::minusImage()
{
    static const QIcon image = bundleImage(QStringLiteral("rounded_minus"), false);
    return image;
}

void QVLoginItemCell::drawImage(QPainter *painter, const QIcon &image, const QRectF &rect)
{
    // A frame no more than 2 high gives squares without area, which end here.
    if (image.isNull() || rect.isEmpty())
        return;
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The minimum of 1 by 1 covers a rectangle that rounds to nothing, for which no pixmap could
    // be made.
    const QPixmap pixmap = image.pixmap(rect.size().toSize().expandedTo(QSize(1, 1)), ratio);
    // The source is the whole pixmap in device pixels: at ratio 2 an 18-unit square can get 36 by
    // 36 pixels, all of which are scaled into the rectangle.
    painter->drawPixmap(rect, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter->restore();
}

void QVLoginItemCell::takeRow(const QModelIndex &index)
{
    m_image = index.data(Qt::DecorationRole).value<QIcon>();
    m_text = index.data(Qt::DisplayRole).toString();
    m_hoverVisible = m_table && index.row() == m_table->rowNum();
}

void QVLoginItemCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption() has just filled in the row's text and icon; they are cleared so that the
    // style draws only the background and selection, and the cell's own drawing does not double
    // them.
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : nullptr;
    if (style)
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // paint() is const in Qt's interface, yet the cell refreshes its fields here. They hold the
    // row painted last, so other code must not take them for a particular row.
    auto *self = const_cast<QVLoginItemCell *>(this);
    self->takeRow(index);
    QColor color = Qt::black;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // The selection's text colour wins over the model's colour, which would be hard to read on the
    // highlight; without either the title is black.
    if (option.state & QStyle::State_Selected)
        color = option.palette.color(QPalette::HighlightedText);
    else if (foreground.canConvert<QBrush>())
        color = foreground.value<QBrush>().color();
    drawInteriorWithFrame(painter, option.rect, option, color);
}

void QVLoginItemCell::drawInteriorWithFrame(QPainter *painter, const QRectF &frame, const QStyleOptionViewItem &option,
                                            const QColor &textColor) const
{
    // Measured once and passed to each frame, so the buttons start where this title ends.
    const qreal width = textWidth(m_text, option.font);
    drawImage(painter, m_image, imageRectInCellFrame(frame));
    painter->save();
    painter->setFont(option.font);
    painter->setPen(textColor);
    painter->drawText(textFrameInCellFrame(frame, width), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
    painter->restore();
    if (m_hoverVisible) {
        drawImage(painter, plusImage(), plusFrameInCellFrame(frame, width));
        drawImage(painter, minusImage(), minusFrameInCellFrame(frame, width));
    }
}

bool QVLoginItemCell::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    // The second press of a quick pair arrives as a double click, so both types are handled;
    // otherwise every other fast click on a button would be lost.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !m_table)
        return false;
    QVLoginItemPluginTableViewDelegate *delegate = m_table->loginItemDelegate();
    const QPointF point = mouse->position();
    // The title is read from the index and not from m_text, which may belong to another row.
    const qreal width = textWidth(index.data(Qt::DisplayRole).toString(), option.font);
    const qint64 row = m_table->rowAt(int(point.y()));
    if (plusFrameInCellFrame(option.rect, width).contains(point)) {
        if (delegate)
            delegate->tableViewDidSelectedAddLoginItemButtonInCell(m_table, this, row);
        // The press is consumed even when no delegate is set.
        return true;
    }
    if (minusFrameInCellFrame(option.rect, width).contains(point)) {
        if (delegate)
            delegate->tableViewDidSelectedRemoveLoginItemButtonInCell(m_table, this, row);
        return true;
    }
    return false;
}
