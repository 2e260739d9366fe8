#pragma once
// The application's table of fonts and colours. Every screen takes its look
// from here; values only, usable from any thread.

#include "core/Design/OPXColor.h"

// A font of the design: the system font at a point size, bold or regular.
struct OPXFontSpec {
    double pointSize = 13;
    bool bold = false;
    bool operator==(const OPXFontSpec &) const = default;
};

class OPXDesignDefines {
public:
    static constexpr double kSmallSystemFontSize = 11;

    static OPXFontSpec coloredButtonFont() { return {14, true}; }
    static OPXFontSpec titleFont() { return {28, false}; }
    static OPXFontSpec subtitleFont() { return {13, true}; }
    static OPXFontSpec infoFont() { return {kSmallSystemFontSize, false}; }

    static OPXColor accentColor() { return OPXColor::rgb255(28, 135, 225); }
    static OPXColor linkColor() { return accentColor(); }
    static OPXColor mainThemeColor() { return OPXColor::rgb255(83, 180, 252); }
    static OPXColor secondMainThemeColor() { return OPXColor::rgb255(28, 135, 225); }
    static OPXColor dividerColor() { return OPXColor::grey(0.5); }
    static OPXColor lightDividerColor() { return OPXColor::grey(0.83); }
    static OPXColor buttonDarkFontColor() { return OPXColor::rgb255(49, 49, 49); }
    static OPXColor pluginBackgroundColor() { return OPXColor::rgb255(234, 234, 234); }
    static OPXColor yellowBoxColor() { return {0.99, 0.88, 0.58, 1}; }
    static OPXColor lightBackgroundViewColor() { return OPXColor::rgb255(247, 247, 247); }
    static OPXColor greenColor() { return OPXColor::rgb255(52, 90, 52); }
    static OPXColor redColor() { return OPXColor::rgb255(207, 62, 79); }

    // Raised towards white by 0.25, then alpha 0.7: the disabled look.
    static OPXColor disabledColor(const OPXColor &color)
    {
        OPXColor out = color.highlighted(0.25);
        out.alpha = 0.7;
        return out;
    }
    // Raised towards white by 0.25: the pressed look.
    static OPXColor highlightedColor(const OPXColor &color) { return color.highlighted(0.25); }

    // Colours of the platform that the design names.
    static OPXColor platformGrey() { return OPXColor::grey(0.5); }
    static OPXColor platformLightGrey() { return OPXColor::grey(2.0 / 3.0); }
};
