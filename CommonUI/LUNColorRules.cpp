/*
 * Derives the pressed and disabled colours of a control from its normal ones; both looks build on
 * LUNHighlight.
 */
#include "CommonUI/LUNColorRules.h"

#include <algorithm>

QColor LUNHighlight(const QColor &color, double level)
{
    // setRgbF would make an invalid colour valid, so it is returned untouched.
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    // With level 0.25 a component of 0.2 becomes 0.2 + 0.8 * 0.25 = 0.4.
    auto raise = [level](float c) { return std::clamp(c + (1.0f - c) * float(level), 0.0f, 1.0f); };
    QColor out;
    out.setRgbF(raise(rgb.redF()), raise(rgb.greenF()), raise(rgb.blueF()), rgb.alphaF());
    return out;
}

QColor LUNShadow(const QColor &color)
{
    if (!color.isValid())
        return color;
    QColor out = LUNHighlight(color, 0.25);
    // Replaces the alpha instead of scaling it.
    out.setAlphaF(0.7f);
    return out;
}

LUNBezelColors LUNBezelColorsForState(const LUNBezelColors &colors, bool enabled, bool highlighted)
{
    // Disabled wins over highlighted.
    if (!enabled)
        return {LUNShadow(colors.first), LUNShadow(colors.second), LUNShadow(colors.border)};
    if (highlighted)
        return {LUNHighlight(colors.first, 0.25), LUNHighlight(colors.second, 0.25),
                LUNHighlight(colors.border, 0.25)};
    return colors;
}
