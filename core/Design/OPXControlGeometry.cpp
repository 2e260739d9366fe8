/*
 * Stateless sizing and value rules for small controls; the caller supplies measured widths and
 * bounds. A progress value passes through normalizedValue first, since percentText scales what it
 * is given without clamping.
 */
#include "core/Design/OPXControlGeometry.h"

#include <cmath>

namespace OPXControlGeometry {

double coloredButtonWidth(double titleWidth)
{
    return std::ceil(titleWidth) + 44.0;
}

double paddedButtonWidth(double fittedWidth, bool roundedBezel)
{
    return roundedBezel ? fittedWidth + 12.0 : fittedWidth;
}

double switchCornerRadius(const QRectF &frame)
{
    return frame.height() / 2.0;
}

QRectF switchKnobRect(const QRectF &frame, bool on)
{
    const QRectF inset = frame.adjusted(1, 1, -1, -1);
    // A 40 by 20 switch at the origin has an 18-point knob, at x 1 when off and 39 - 18 = 21 when
    // on.
    const double side = inset.height();
    const double x = on ? inset.right() - side : inset.left();
    return {x, inset.top(), side, side};
}

double normalizedValue(double value, double minValue, double maxValue)
{
    if (value < minValue)
        return 0;
    if (value > maxValue)
        return 1;
    // Guards the division below: with equal bounds, only a value equal to both gets this far.
    if (maxValue == minValue)
        return 1;
    return (value - minValue) / (maxValue - minValue);
}

QString percentText(double normalized)
{
    return QString::asprintf("%.0f%%", normalized * 100.0);
}

QRectF threeStateCheckBoxRect(const QRectF &bounds, const QSizeF &checkBoxSize)
{
    // Bounds 40 wide leave 30, so a 15-wide check box starts at floor(7.5) = 7.
    const QRectF rest(bounds.x(), bounds.y(), std::max(0.0, bounds.width() - 10.0), bounds.height());
    const double x = std::floor(rest.x() + (rest.width() - checkBoxSize.width()) / 2.0);
    const double y = std::floor(rest.y() + (rest.height() - checkBoxSize.height()) / 2.0);
    return {x, y, checkBoxSize.width(), checkBoxSize.height()};
}

} // namespace OPXControlGeometry
