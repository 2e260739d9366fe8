/*
 * Maps a tone number to button colours. The number is a plain quint64, so values outside the enum
 * can arrive: the bezel lookup then answers nothing, while the title colour falls back to the dark
 * one.
 */
#include "core/Design/OPXTones.h"

#include "core/Design/OPXDesignDefines.h"

std::optional<OPXToneColors> OPXColorsForTone(quint64 tone)
{
    using C = OPXColor;
    switch (tone) {
    case OPXToneOrange:
        return OPXToneColors{C::rgb255(255, 224, 213), C::rgb255(255, 161, 129), C::rgb255(157, 81, 57)};
    case OPXToneGreen:
        return OPXToneColors{C::rgb255(225, 241, 203), C::rgb255(172, 198, 139), C::rgb255(110, 122, 94)};
    case OPXToneBlueGrey:
        return OPXToneColors{C::rgb255(232, 240, 245), C::rgb255(170, 198, 216), C::rgb255(109, 131, 146)};
    case OPXToneBlue:
        // The first two repeat the values of mainThemeColor and secondMainThemeColor, so a change
        // there does not reach this tone.
        return OPXToneColors{C::rgb255(83, 180, 252), C::rgb255(28, 135, 225), C::rgb255(12, 95, 182)};
    case OPXToneGrey:
        return OPXToneColors{C::rgb255(231, 231, 231), C::rgb255(185, 185, 185), C::rgb255(107, 107, 107)};
    default:
        return std::nullopt;
    }
}

OPXColor OPXTitleColorForTone(quint64 tone)
{
    return tone == OPXToneBlue ? OPXColor{1, 1, 1, 1} : OPXDesignDefines::buttonDarkFontColor();
}
