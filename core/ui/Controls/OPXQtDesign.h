#pragma once
// The design's colours and fonts as Qt paints them.

#include "core/Design/OPXColor.h"
#include "core/Design/OPXDesignDefines.h"

#include <QApplication>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <cmath>

inline QColor OPXToQColor(const OPXColor &color)
{
    QColor out;
    out.setRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
    return out;
}

// The design measures fonts in points of a 72-dpi screen, that is in logical
// pixels; Qt's points are 1/72 inch at the screen's real resolution, so sizes
// are given in pixels to keep the design's proportions.
inline QFont OPXToQFont(const OPXFontSpec &fontSpec)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(fontSpec.pointSize))));
    font.setBold(fontSpec.bold);
    return font;
}

// A system font at a point size.
inline QFont OPXSystemFont(double pointSize, bool bold = false)
{
    return OPXToQFont({pointSize, bold});
}
