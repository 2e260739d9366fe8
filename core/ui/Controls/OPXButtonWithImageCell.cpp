/*
 * Paints a row directly from the model's check-state and decoration roles. The base delegate is
 * not called, so no text, selection background or focus frame is drawn.
 */
#include "core/ui/Controls/OPXButtonWithImageCell.h"

#include "core/Design/OPXCellGeometry.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

void OPXButtonWithImageCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QRect frame = option.rect;
    const int split = int(OPXCellGeometry::kCheckBoxColumnWidth);
    const int state = index.data(Qt::CheckStateRole).toInt();

    QStyleOptionButton box;
    box.state = QStyle::State_Enabled;
    // Anything but Qt::Unchecked is passed on as 1, partly checked included. A row without the
    // role reads as 0, which is Qt::Unchecked.
    box.state |= OPXCellGeometry::checkBoxShowsChecked(state == Qt::Unchecked ? 0 : 1)
                     ? QStyle::State_On
                     : QStyle::State_Off;
    const QSize indicator(16, 16);
    // Centres the box in its column: 32 points wide gives (32 - 16) / 2 = 8 from the left, and a
    // row 40 high gives 12 from the top.
    box.rect = QRect(frame.x() + (split - indicator.width()) / 2,
                     frame.y() + (frame.height() - indicator.height()) / 2, indicator.width(),
                     indicator.height());
    // The option may carry no widget; the application's style then draws the box.
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    if (!icon.isNull())
        icon.paint(painter, QRect(frame.x() + split, frame.y(), frame.width() - split, frame.height()));
}
