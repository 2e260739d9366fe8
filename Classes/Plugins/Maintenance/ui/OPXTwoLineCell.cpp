/*
 * Paints a two-line cell straight from the row object found under RowRole, bypassing the base
 * class's painting. bandRect() fixes where the lines go, and sizeHint() keeps the cell tall enough
 * for them.
 */
#include "Classes/Plugins/Maintenance/ui/OPXTwoLineCell.h"

#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

QRect OPXTwoLineCell::bandRect(const QRect &cellFrame)
{
    const QRect inset = cellFrame.adjusted(10, 1, -10, -1);
    // A cell 44 high at y 0 has an inset of 42 from y 1, so the band starts at 1 + 5 = 6. floor()
    // matters in low cells: at height 33 the half difference is -0.5 and rounds to -1, not 0.
    const int top = inset.top() + int(std::floor((inset.height() - kBandHeight) / 2.0));
    return QRect(inset.left(), top, inset.width(), kBandHeight);
}

QString OPXTwoLineCell::stateText(bool daemonInErrorState)
{
    return tw::localizedString(daemonInErrorState ? QStringLiteral("Configuration issues detected")
                                                  : QStringLiteral("No issues found"));
}

void OPXTwoLineCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *row = index.data(RowRole).value<OPXPeriodicUIObject *>();
    if (!row)
        return;
    const QRect band = bandRect(option.rect);
    painter->save();
    const QFont bold = OPXSystemFont(13, true);
    painter->setFont(bold);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(band.left(), band.top(), band.width(), QFontMetrics(bold).height()),
                      Qt::AlignLeft | Qt::AlignTop, row->periodicName());
    const QFont small = OPXSystemFont(OPXDesignDefines::kSmallSystemFontSize);
    const int lineHeight = QFontMetrics(small).height();
    painter->setFont(small);
    painter->drawText(QRect(band.left(), band.top() + kBandHeight - lineHeight, band.width(), lineHeight),
                      Qt::AlignLeft | Qt::AlignTop, stateText(row->daemonInErrorState()));
    painter->restore();
}

QSize OPXTwoLineCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // 34 in all: the band plus the 1 point that bandRect() takes off above and below.
    size.setHeight(std::max(size.height(), kBandHeight + 2));
    return size;
}
