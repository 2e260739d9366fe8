/*
 * Paints one row of the task list and turns clicks on its switch into a signal. Painting and hit
 * testing take the switch's rectangle from the same function, so the drawn area and the clickable
 * area stay equal. The delegate keeps no state: the switch is drawn from the row's
 * selectionState() at each paint, and a click changes nothing until the receiver of the signal
 * updates the row.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceCell.h"

#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTaskRowsModel.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/Controls/OPXSwitchButtonCell.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

// A 300 by 68 cell at the origin is inset to x 25 to 275 and y 25 to 43, so the switch lies at x
// 243, y 25 and measures 32 by 18.
QRectF OPXMaintenanceCell::frameForButtonInCellFrame(const QRectF &cellFrame)
{
    const QRectF inset = cellFrame.adjusted(25, 25, -25, -25);
    return QRectF(inset.right() - 32, inset.top(), 32, inset.height());
}

// For a 68-high cell at top 68 and a 15-high title, the inset starts at 78 and is 48 high, so y is
// 78 + floor(16.5) = 94.
QRectF OPXMaintenanceCell::titleFrame(const QRectF &cellFrame, const QSizeF &titleSize)
{
    const QRectF inset = cellFrame.adjusted(40, 10, -40, -10);
    const double y = inset.top() + std::floor((inset.height() - titleSize.height()) / 2);
    return QRectF(20, y, titleSize.width(), titleSize.height());
}

void OPXMaintenanceCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const OPXTaskUIObject *row = OPXMaintenanceTaskRowsModel::rowAt(index);
    if (!row)
        return;
    const bool highlighted = option.state & QStyle::State_Selected;
    const QRectF frame = option.rect;
    painter->save();
    painter->fillRect(frame, highlighted ? QColor(Qt::white) : OPXToQColor(OPXDesignDefines::lightBackgroundViewColor()));

    const QFont font = OPXSystemFont(12);
    painter->setFont(font);
    painter->setPen(highlighted ? QColor(Qt::black) : QColor(Qt::darkGray));
    const QRectF inset = frame.adjusted(40, 10, -40, -10);
    // Measured with the same font, wrap flag and width limit as the drawing, so the height used
    // for centring includes the wrapped lines.
    const QRectF measured = QFontMetricsF(font).boundingRect(QRectF(QPointF(), inset.size()),
                                                             Qt::TextWordWrap, row->shortTitle);
    painter->drawText(titleFrame(frame, measured.size()), Qt::TextWordWrap, row->shortTitle);

    painter->fillRect(QRectF(frame.left(), frame.top() + frame.height() - 1, frame.width(), 1),
                      OPXToQColor(OPXDesignDefines::lightDividerColor()));

    OPXSwitchButtonCell button;
    // Any non-zero selection state is drawn as on.
    button.setOn(row->selectionState() != 0);
    button.draw(*painter, frameForButtonInCellFrame(frame));
    painter->restore();
}

QSize OPXMaintenanceCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The switch is inset by 25 above and below, so its height follows from this one: 68 - 50 =
    // 18.
    size.setHeight(68);
    return size;
}

bool OPXMaintenanceCell::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton
        || !frameForButtonInCellFrame(option.rect).contains(mouse->position()))
        return false;
    if (type == QEvent::MouseButtonRelease)
        emit stateChangedAction(index.row());
    return true;
}
