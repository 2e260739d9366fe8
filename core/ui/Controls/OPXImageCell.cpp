/*
 * Stretches the row's icon over the cell without keeping its proportions: a 32 by 32 pixmap in a
 * 60 by 40 cell is drawn 60 by 40.
 */
#include "core/ui/Controls/OPXImageCell.h"

#include <QIcon>
#include <QPainter>

void OPXImageCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    if (icon.isNull())
        return;
    const QPixmap pixmap = icon.pixmap(option.rect.size());
    painter->drawPixmap(option.rect, pixmap);
}
