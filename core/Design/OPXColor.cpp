/*
 * Colour arithmetic that returns new values and leaves the original as it was. Shifting by a level
 * clamps only on the side moved towards.
 */
#include "core/Design/OPXColor.h"

#include <algorithm>
#include <cmath>

OPXColor OPXColor::lighter(double level) const
{
    auto up = [level](double c) { return std::min(1.0, c + level); };
    return {up(red), up(green), up(blue), alpha};
}

OPXColor OPXColor::darker(double level) const
{
    auto down = [level](double c) { return std::max(0.0, c - level); };
    return {down(red), down(green), down(blue), alpha};
}

OPXColor OPXColor::highlighted(double level) const
{
    // 0.2 at level 0.25 becomes 0.2 + 0.8 × 0.25 = 0.4. With both within 0 to 1 the result cannot
    // pass 1, so no clamp is needed.
    auto towardsWhite = [level](double c) { return c + (1.0 - c) * level; };
    return {towardsWhite(red), towardsWhite(green), towardsWhite(blue), alpha};
}

bool OPXColor::isClose(const OPXColor &other, double tolerance) const
{
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance && std::abs(alpha - other.alpha) <= tolerance;
}
