#pragma once
// A colour as the design describes it: calibrated RGB components and alpha,
// each from 0 to 1. A plain value with the colour arithmetic the screens and
// graphs use; widgets convert it to a QColor when they paint.

#include <QtGlobal>

struct OPXColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr OPXColor rgb255(double r, double g, double b, double a = 1)
    {
        return {r / 255.0, g / 255.0, b / 255.0, a};
    }
    static constexpr OPXColor grey(double white, double a = 1) { return {white, white, white, a}; }

    // Level added to each of red, green and blue, capped at 1; alpha kept.
    OPXColor lighter(double level) const;
    // Level subtracted from each, floored at 0; alpha kept.
    OPXColor darker(double level) const;
    // Each of red, green and blue blended towards white by level; alpha kept.
    OPXColor highlighted(double level) const;

    bool isClose(const OPXColor &other, double tolerance = 1e-6) const;
    bool operator==(const OPXColor &) const = default;
};
