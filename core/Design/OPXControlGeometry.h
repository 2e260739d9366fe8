#pragma once
// Geometry and value rules of the small controls (coloured buttons, switch,
// progress ring, three-state pop-up, padded button). Pure functions in the
// control's own widget coordinates (y down); the rules are symmetric or
// measured from the left, so no conversion is needed.

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace OPXControlGeometry {

// Width of a coloured button after sizeToFit: the title's width rounded up
// plus 44.
double coloredButtonWidth(double titleWidth);

// A padded button with the rounded bezel widens by 12 after sizeToFit.
double paddedButtonWidth(double fittedWidth, bool roundedBezel);

// Switch: the body's corner radius and the knob square (the frame inset by 1,
// a square as wide as that is high, at the right end when on).
double switchCornerRadius(const QRectF &frame);
QRectF switchKnobRect(const QRectF &frame, bool on);

// Progress ring: the value within [minValue, maxValue] as 0..1; values below
// give 0, above give 1. When the bounds are equal a value at or above them is
// complete (1) and a value below is 0.
double normalizedValue(double value, double minValue, double maxValue);
// "42%": the normalised value times 100, without decimals.
QString percentText(double normalized);
// The arc's sweep in degrees for a normalised value.
inline double arcSweep(double normalized) { return 360.0 * normalized; }

// Three-state pop-up: the check box's rectangle. A 10-point strip at the right
// is left to the arrow; the check box's natural size is centred in the rest,
// its origin rounded down to whole points.
QRectF threeStateCheckBoxRect(const QRectF &bounds, const QSizeF &checkBoxSize);

} // namespace OPXControlGeometry
