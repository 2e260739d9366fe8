#pragma once
// The design's colours and fonts as Qt paints them.

#include "core/Design/OPXColor.h"
#include "core/Design/OPXDesignDefines.h"

#include <QApplication>
#include <QColor>
#include <QFont>

inline QColor OPXToQColor(const OPXColor &color)
{
    QColor out;
    out.setRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
    return out;
}

inline QFont OPXToQFont(const OPXFontSpec &spec)
{
    QFont font = QApplication::font();
    font.setPointSizeF(spec.pointSize);
    font.setBold(spec.bold);
    return font;
}

// A system font at a point size.
inline QFont OPXSystemFont(double pointSize, bool bold = false)
{
    return OPXToQFont({pointSize, bold});
}
