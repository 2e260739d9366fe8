/*
 * Checks the colour arithmetic for highlights, shadows and bezels, and the geometry of rectangles
 * with selected rounded corners. The colour tests recompute the expected channels and compare them
 * within a tolerance. The corner tests check the mask translation for flipped contexts by itself,
 * then probe finished paths to see that a mask rounds the same corners on screen in either
 * orientation.
 */
#include "CommonUI/LUNColorRules.h"
#include "CommonUI/LUNCommonUI.h"
#include "CommonUI/LUNRoundedRect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Channels are compared as fractions; 0.005 is slightly more than one 8-bit step, which is about
// 0.0039, so rounding does not fail a test.
void expectColor(const QColor &actual, double r, double g, double b, double a)
{
    EXPECT_NEAR(actual.redF(), r, 0.005);
    EXPECT_NEAR(actual.greenF(), g, 0.005);
    EXPECT_NEAR(actual.blueF(), b, 0.005);
    EXPECT_NEAR(actual.alphaF(), a, 0.005);
}

TEST(LUNColorRules, HighlightAndShadowRaiseTowardsWhite)
{
    const QColor blue(28, 135, 225);
    const double r = 28 / 255.0, g = 135 / 255.0, b = 225 / 255.0;
    // Moves a channel a quarter of its remaining way to 1: red 28/255 is about 0.110 and becomes
    // about 0.332. White has no way left and stays as it is.
    auto raised = [](double c) { return c + (1 - c) * 0.25; };
    expectColor(LUNHighlight(blue, 0.25), raised(r), raised(g), raised(b), 1.0);
    // The shadow is raised by the same quarter as the highlight; only its alpha of 0.7 differs.
    expectColor(LUNShadow(blue), raised(r), raised(g), raised(b), 0.7);
    expectColor(LUNHighlight(Qt::white, 0.25), 1, 1, 1, 1);
    EXPECT_FALSE(LUNShadow(QColor()).isValid());
}

TEST(LUNColorRules, BezelColoursPerState)
{
    const LUNBezelColors given{QColor(231, 231, 231), QColor(185, 185, 185), QColor(107, 107, 107)};
    // A disabled bezel is both raised and faded, and highlighting it changes nothing more. An
    // enabled one is raised only when highlighted and stays opaque.
    struct Row {
        bool enabled, highlighted;
        double alpha;
        bool raised;
    } rows[] = {{true, false, 1.0, false}, {true, true, 1.0, true}, {false, false, 0.7, true},
                {false, true, 0.7, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.enabled << row.highlighted);
        const LUNBezelColors out = LUNBezelColorsForState(given, row.enabled, row.highlighted);
        // The grey border of 107/255 is about 0.420, or about 0.565 once raised.
        const double border = 107 / 255.0;
        expectColor(out.border, row.raised ? border + (1 - border) * 0.25 : border,
                    row.raised ? border + (1 - border) * 0.25 : border,
                    row.raised ? border + (1 - border) * 0.25 : border, row.alpha);
        EXPECT_NEAR(out.first.alphaF(), row.alpha, 0.005);
        EXPECT_NEAR(out.second.alphaF(), row.alpha, 0.005);
    }
}

TEST(LUNRoundedRect, RadiusIsClampedToHalfTheShorterSide)
{
    // Half the shorter side is 5 here, so the radius of 8 is cut to 5. A rectangle without width
    // gets radius 0.
    EXPECT_DOUBLE_EQ(LUNClampedCornerRadius(QRectF(0, 0, 40, 10), 8), 5);
    EXPECT_DOUBLE_EQ(LUNClampedCornerRadius(QRectF(0, 0, 40, 30), 8), 8);
    EXPECT_DOUBLE_EQ(LUNClampedCornerRadius(QRectF(0, 0, 0, 30), 8), 0);
}

TEST(LUNRoundedRect, FlippedContextSwapsUpperAndLowerPairs)
{
    struct Row {
        quint64 in, flippedOut;
    } rows[] = {{0, 0}, {1, 4}, {2, 8}, {4, 1}, {8, 2}, {15, 15}, {5, 5}, {3, 12}};
    for (const Row &row : rows) {
        EXPECT_EQ(LUNCornerMaskForContext(row.in, false), row.in);
        EXPECT_EQ(LUNCornerMaskForContext(row.in, true), row.flippedOut) << row.in;
    }
}

// Which of the four corner points of a 40 x 40 square the path leaves out
// (a rounded corner does not cover the point just inside the corner).
quint64 roundedCornersOnScreen(quint64 mask, bool flipped)
{
    const QPainterPath path = lun_bezierPathWithRoundedRect(QRectF(0, 0, 40, 40), mask, 10, flipped);
    // On-screen positions: flipped means y grows downwards.
    const double top = flipped ? 0.5 : 39.5, bottom = flipped ? 39.5 : 0.5;
    // With radius 10 a point half a unit inside a corner lies about 13.4 from the arc's centre, so
    // a rounded corner leaves it out and a square one contains it.
    quint64 rounded = 0;
    if (!path.contains(QPointF(0.5, bottom)))
        rounded |= LUNRectCornerBottomLeft;
    if (!path.contains(QPointF(39.5, bottom)))
        rounded |= LUNRectCornerBottomRight;
    if (!path.contains(QPointF(0.5, top)))
        rounded |= LUNRectCornerTopLeft;
    if (!path.contains(QPointF(39.5, top)))
        rounded |= LUNRectCornerTopRight;
    return rounded;
}

TEST(LUNRoundedRect, MaskKeepsItsOnScreenMeaning)
{
    for (bool flipped : {false, true}) {
        // Covers no corner, each corner alone, all four, and 6, which would turn into 9 if the
        // flip were applied wrongly.
        for (quint64 mask : {0u, 1u, 2u, 4u, 8u, 6u, 15u}) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " flipped " << flipped);
            EXPECT_EQ(roundedCornersOnScreen(mask, flipped), mask);
        }
    }
    // Whatever the mask, the middle of every edge is on the path's outline.
    const QPainterPath path = lun_bezierPathWithRoundedRect(QRectF(0, 0, 40, 40), 15, 10);
    // The arcs take up 10 units at each end of a 40-unit edge, so its middle at 20 is on the
    // straight part even with all corners rounded.
    EXPECT_TRUE(path.contains(QPointF(20, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(20, 39.5)));
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 40, 40));
}

TEST(LUNCommonUI, ExportsItsVersion)
{
    EXPECT_DOUBLE_EQ(LUNCommonUIVersionNumber, 1.0);
    // EXPECT_STREQ takes plain char pointers and compares up to the terminating null, hence the
    // cast.
    EXPECT_STREQ(reinterpret_cast<const char *>(LUNCommonUIVersionString),
                 "@(#)PROGRAM:LUNCommonUI  PROJECT:LUNCommonUI-1\n");
}

} // namespace
