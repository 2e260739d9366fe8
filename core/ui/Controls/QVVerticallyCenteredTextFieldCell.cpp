/*
 * Narrows the inherited text rectangle to the text's measured size and centres it there.
 */
#include "core/ui/Controls/QVVerticallyCenteredTextFieldCell.h"

#include "core/Design/OPXCellGeometry.h"

#include <QFontMetricsF>

QRectF QVVerticallyCenteredTextFieldCell::drawingRectForBounds(const QRectF &bounds,
                                                               const QStyleOptionViewItem &option) const
{
    const QRectF rect = OPXTextFieldCell::drawingRectForBounds(bounds, option);
    const QFontMetricsF metrics(option.font);
    // Needs an option already filled by initStyleOption, as paint passes; an advance of 60 asks
    // for a width of 64.
    const QSizeF natural(metrics.horizontalAdvance(option.text) + 4, metrics.height());
    return OPXCellGeometry::verticallyCenteredRect(rect, natural, isRightAligned(option));
}
