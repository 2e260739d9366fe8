// The pure colour and geometry rules of the controls and views.
#include "core/Design/OPXCellGeometry.h"
#include "core/Design/OPXColor.h"
#include "core/Design/OPXControlGeometry.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/Design/OPXFlip.h"
#include "core/Design/OPXTones.h"
#include "core/Design/OPXViewGeometry.h"

#include <gtest/gtest.h>

namespace {

using namespace OPXControlGeometry;

TEST(OPXColor, LighterDarkerAndDisabled)
{
    const OPXColor c{0.9, 0.5, 0.1, 0.6};
    // Each channel moves by the given amount and stops at the ends of the range: 0.9 + 0.2 becomes
    // 1.0, and for darker 0.1 - 0.2 becomes 0. Alpha stays at 0.6.
    EXPECT_TRUE(c.lighter(0.2).isClose({1.0, 0.7, 0.3, 0.6}));
    EXPECT_TRUE(c.darker(0.2).isClose({0.7, 0.3, 0.0, 0.6}));
    EXPECT_TRUE(OPXDesignDefines::highlightedColor(OPXColor::grey(0.2)).isClose(OPXColor::grey(0.4)));
    // A disabled colour is lightened like a highlighted one, from 0.2 to 0.4, but its alpha also
    // drops to 0.7.
    EXPECT_TRUE(OPXDesignDefines::disabledColor(OPXColor::grey(0.2)).isClose(OPXColor::grey(0.4, 0.7)));
}

TEST(OPXTones, TableAndTitleColours)
{
    struct Row {
        quint64 tone;
        OPXColor first, second, border;
    } rows[] = {
        {0, OPXColor::rgb255(255, 224, 213), OPXColor::rgb255(255, 161, 129), OPXColor::rgb255(157, 81, 57)},
        {1, OPXColor::rgb255(225, 241, 203), OPXColor::rgb255(172, 198, 139), OPXColor::rgb255(110, 122, 94)},
        {2, OPXColor::rgb255(232, 240, 245), OPXColor::rgb255(170, 198, 216), OPXColor::rgb255(109, 131, 146)},
        {3, OPXColor::rgb255(83, 180, 252), OPXColor::rgb255(28, 135, 225), OPXColor::rgb255(12, 95, 182)},
        {4, OPXColor::rgb255(231, 231, 231), OPXColor::rgb255(185, 185, 185), OPXColor::rgb255(107, 107, 107)},
    };
    for (const Row &row : rows) {
        // Names the tone in a failure message, since every row runs through the same checks.
        SCOPED_TRACE(row.tone);
        const auto colors = OPXColorsForTone(row.tone);
        // An assertion, not an expectation, because the result is dereferenced right after it.
        ASSERT_TRUE(colors);
        EXPECT_EQ(colors->first, row.first);
        EXPECT_EQ(colors->second, row.second);
        EXPECT_EQ(colors->border, row.border);
        // Tone 3 alone has a white title. The other tones in the table use dark grey.
        const OPXColor title = row.tone == 3 ? OPXColor{1, 1, 1, 1} : OPXColor::rgb255(49, 49, 49);
        EXPECT_EQ(OPXTitleColorForTone(row.tone), title);
    }
    // Tones past the end of the table give no colours, so callers have to test the result before
    // using it.
    EXPECT_FALSE(OPXColorsForTone(5));
    EXPECT_FALSE(OPXColorsForTone(7));
}

TEST(OPXControlGeometry, ButtonWidthsAndSwitchKnob)
{
    // The title width is rounded up before 44 is added, so 80.3 and 81 both give 125.
    EXPECT_DOUBLE_EQ(coloredButtonWidth(80.3), 125);
    EXPECT_DOUBLE_EQ(coloredButtonWidth(81), 125);
    // The flag adds 12 to the width; without it the width is returned unchanged.
    EXPECT_DOUBLE_EQ(paddedButtonWidth(70, true), 82);
    EXPECT_DOUBLE_EQ(paddedButtonWidth(70, false), 70);

    const QRectF frame(0, 0, 40, 20);
    // The knob is inset by 1 and as wide as it is high: 20 - 2 = 18. When on, it starts at 40 - 1
    // - 18 = 21.
    EXPECT_EQ(switchKnobRect(frame, true), QRectF(21, 1, 18, 18));
    EXPECT_EQ(switchKnobRect(frame, false), QRectF(1, 1, 18, 18));
    EXPECT_DOUBLE_EQ(switchCornerRadius(frame), 10);
}

TEST(OPXControlGeometry, ProgressRingValues)
{
    // Values outside the range are clamped, and 15 between 10 and 20 gives 0.5. When min equals
    // max there is no span to divide by: a value that reaches it counts as 100%, a lower one as
    // 0%.
    struct Row {
        double value, min, max;
        double normalized;
        const char *text;
    } rows[] = {
        {0.42, 0, 1, 0.42, "42%"}, {-3, 0, 1, 0, "0%"},   {7, 0, 1, 1, "100%"},
        {15, 10, 20, 0.5, "50%"},  {5, 5, 5, 1, "100%"},  {4, 5, 5, 0, "0%"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        const double n = normalizedValue(row.value, row.min, row.max);
        EXPECT_DOUBLE_EQ(n, row.normalized);
        EXPECT_EQ(percentText(n), QString::fromLatin1(row.text));
    }
    // The sweep is a share of the full circle: 0.42 x 360 = 151.2 degrees.
    EXPECT_NEAR(arcSweep(0.42), 151.2, 1e-9);
}

// The numbers work out as (50 - 14) / 2 = 18 across and (25 - 14) / 2 = 5.5 down, which is floored
// to 5.
TEST(OPXControlGeometry, ThreeStateCheckBoxLeavesTheArrowStrip)
{
    // 60 wide: 50 remain, a 14 x 14 box is centred there with its origin floored.
    EXPECT_EQ(threeStateCheckBoxRect(QRectF(0, 0, 60, 25), QSizeF(14, 14)), QRectF(18, 5, 14, 14));
}

TEST(OPXCellGeometry, ImageAndTextCells)
{
    using namespace OPXCellGeometry;
    const QRectF cell(0, 0, 200, 20);
    EXPECT_EQ(imageAndTextImageRect(cell, true), QRectF(0, 0, 20, 20));
    // Text begins 8 after the 20 wide image and stops 16 before the right edge: 200 - 28 - 16 =
    // 156. It is centred in height: (20 - 14) / 2 = 3.
    EXPECT_EQ(imageAndTextTextRect(cell, 20, 14), QRectF(28, 3, 156, 14));
    EXPECT_TRUE(imageAndTextImageRect(cell, false).isNull());

    const QRectF row(0, 0, 100, 20);
    // The 16 by 16 image starts at x 3, so the title begins at 19 and the drawn text another 3
    // further on, at 22.
    EXPECT_EQ(editableImageRect(row, true), QRectF(3, 2, 16, 16));
    EXPECT_EQ(editableTitleRect(row, true, row), QRectF(19, 0, 81, 20));
    EXPECT_EQ(editableTextDrawRect(row, true).left(), 22);
    EXPECT_TRUE(editableHitsImage(row, true, QPointF(10, 10)));
    // x 40 is past the image, which ends at 19. Without an image, no point hits it.
    EXPECT_FALSE(editableHitsImage(row, true, QPointF(40, 10)));
    EXPECT_FALSE(editableHitsImage(row, false, QPointF(10, 10)));
    // The image adds 19 to the text width and its absence only 3, giving 69 and 53.
    EXPECT_EQ(editableCellSize(QSizeF(50, 17), true), QSizeF(69, 17));
    EXPECT_EQ(editableCellSize(QSizeF(50, 17), false), QSizeF(53, 17));
}

TEST(OPXCellGeometry, IconTitleSubtitleChain)
{
    using namespace OPXCellGeometry;
    const QRectF frame(0, 0, 300, 60);
    const QRectF icon = iconRect(QSizeF(32, 32), 10, frame);
    // The icon keeps its left margin of 10 and is centred in height: (60 - 32) / 2 = 14.
    EXPECT_EQ(icon, QRectF(10, 14, 32, 32));
    const QRectF title = titleRect(icon, frame, 16);
    // The title starts 8 after the icon, 10 + 32 + 8 = 50, and leaves 16 at the right: 300 - 50 -
    // 16 = 234. The subtitle takes over its x and width and starts 1 below it: 9 + 16 + 1 = 26.
    EXPECT_EQ(title, QRectF(50, 9, 234, 16));
    EXPECT_EQ(subtitleRect(title, frame, 15), QRectF(50, 26, 234, 15));
    // A missing icon puts the title at 8; a missing title the subtitle at (0, 1).
    EXPECT_EQ(titleRect(QRectF(), frame, 16).x(), 8);
    // The same rule applied to a null rectangle: 0 + 0 + 1 gives y 1.
    EXPECT_EQ(subtitleRect(QRectF(), frame, 15).topLeft(), QPointF(0, 1));
    // A frame no taller than the icon gives a square as high as the frame.
    EXPECT_EQ(iconRect(QSizeF(32, 32), 10, QRectF(0, 0, 300, 20)), QRectF(10, 0, 20, 20));
}

TEST(OPXCellGeometry, TextCellRectangles)
{
    using namespace OPXCellGeometry;
    const QRectF bounds(0, 0, 100, 30);
    // With the flag set, 12 is taken off the right side. Without it, the third rectangle is
    // returned as it is.
    EXPECT_EQ(textFieldDrawingRect(bounds, true, bounds), QRectF(0, 0, 88, 30));
    EXPECT_EQ(textFieldDrawingRect(bounds, false, QRectF(2, 0, 96, 30)), QRectF(2, 0, 96, 30));
    EXPECT_EQ(verticallyCenteredRect(QRectF(0, 0, 88, 30), QSizeF(40, 16), false), QRectF(0, 7, 88, 16));
    // Both results are centred in height, (30 - 16) / 2 = 7. With the flag, the rectangle shrinks
    // to the text width and moves to the right end: 88 - 40 = 48.
    EXPECT_EQ(verticallyCenteredRect(QRectF(0, 0, 88, 30), QSizeF(40, 16), true), QRectF(48, 7, 40, 16));
}

// The mask holds one bit for each edge. 0 draws nothing and 15 sets all four bits.
TEST(OPXViewGeometry, LinedViewMasks)
{
    using OPXViewGeometry::linedViewLines;
    const QSizeF size(100, 40);
    EXPECT_TRUE(linedViewLines(size, 0).isEmpty());
    // Drawing order top, bottom, left, right; widget y runs downwards.
    EXPECT_EQ(linedViewLines(size, 15),
              (QList<QLineF>{QLineF(0, 0, 100, 0), QLineF(0, 40, 100, 40), QLineF(0, 40, 0, 0),
                             QLineF(100, 40, 100, 0)}));
    EXPECT_EQ(linedViewLines(size, OPXLineBottom), QList<QLineF>{QLineF(0, 40, 100, 40)});
}

TEST(OPXViewGeometry, HeaderLayoutsAndResizing)
{
    const QSizeF size(600, 80);
    const auto plain = OPXViewGeometry::headerLayout(size);
    EXPECT_EQ(plain.logo, QRectF(0, 0, 80, 80));
    // Layout rectangles measure y from the bottom. The title starts 10 after the logo and ends 10
    // before the right edge: 600 - 90 - 10 = 500.
    EXPECT_EQ(plain.title, QRectF(90, 58, 500, 32));
    EXPECT_EQ(plain.subtitle, QRectF(90, 0, 500, 58));
    const auto detailed = OPXViewGeometry::detailedHeaderLayout(QSizeF(600, 120));
    // The detailed header uses a gap of 14 on both sides: 600 - 134 - 14 = 452.
    EXPECT_EQ(detailed.title, QRectF(134, 82, 452, 34));
    EXPECT_EQ(detailed.info, QRectF(134, 17, 452, 28));

    // Taller and wider: labels keep their heights and distance from the
    // bottom and widen; the logo keeps its size at the top.
    const auto resized =
        OPXViewGeometry::resizedHeaderLayout(detailed, QSizeF(600, 120), QSizeF(700, 140));
    EXPECT_EQ(resized.logo, QRectF(0, 0, 120, 120));
    // The resized layout measures y from the top, so the distance from the bottom and the label's
    // height are taken off the new height: 140 - 82 - 34 = 24. The width grows by 100, like the
    // header.
    EXPECT_EQ(resized.title, QRectF(134, 140 - 82 - 34, 552, 34));
    EXPECT_EQ(resized.info, QRectF(134, 140 - 17 - 28, 552, 28));
}

TEST(OPXViewGeometry, AttentionBadgeIsTheLowerRightQuarter)
{
    const QRectF logo = OPXViewGeometry::attentionLogoRect(QSizeF(33, 40));
    // The logo is a square whose side is the shorter one, here 33 of 33 by 40.
    EXPECT_EQ(logo, QRectF(0, 0, 33, 33));
    // The badge starts at half the side, 16.5, and its size is rounded up to 17. y 0 is the lower
    // edge.
    EXPECT_EQ(OPXViewGeometry::attentionIconRect(logo), QRectF(16.5, 0, 17, 17));
}

TEST(OPXViewGeometry, ProgressBandSlideTargets)
{
    using namespace OPXViewGeometry;
    // y runs upwards here: the bottom view fills 0 to 40, the band lies on it, and the middle view
    // reaches from 41 to the top view at 341.
    const QRectF band(0, 40, 500, 1), middle(0, 41, 500, 300), top(0, 341, 500, 100),
        bottom(0, 0, 500, 40);
    const SlideTargets shown = showTargets(band, middle, top, bottom);
    EXPECT_EQ(shown.band, QRectF(0, 40, 500, 57));
    // The middle view starts one pixel inside the 57 high band, 40 + 57 - 1 = 96, and keeps its
    // end at the top view: 341 - 96 = 245.
    EXPECT_EQ(shown.middle, QRectF(0, 96, 500, 245));
    // Showing twice gives the same ends.
    EXPECT_EQ(showTargets(shown.band, shown.middle, top, bottom).middle, shown.middle);
    const SlideTargets hidden = hideTargets(shown.band, shown.middle, top, bottom);
    EXPECT_EQ(hidden.band, QRectF(0, 40, 500, 1));
    // Hidden, the middle view goes down to the bottom view's edge at 40 and covers the one-pixel
    // band's place: 341 - 40 = 301.
    EXPECT_EQ(hidden.middle, QRectF(0, 40, 500, 301));
    // Without a bottom view B is 0.
    EXPECT_EQ(showTargets(band, middle, top, QRectF()).middle.y(), 56);
    // With the lower edge at 0, the middle view starts at 57 - 1 = 56 when the band is shown and
    // at 0 when it is hidden.
    EXPECT_EQ(hideTargets(band, middle, top, QRectF()).middle.y(), 0);
}

TEST(OPXFlip, BottomLeftToTopLeft)
{
    // A rectangle's height counts in the flip because its origin moves to the opposite edge: 100 -
    // 0 - 30 = 70. A point has no height, so 0 in 80 becomes 80.
    EXPECT_EQ(OPXFlipRect(QRectF(10, 0, 20, 30), 100), QRectF(10, 70, 20, 30));
    // Flipping twice in the same height restores the rectangle: 50 - 2 - 4 = 44, then 50 - 44 - 4
    // = 2.
    EXPECT_EQ(OPXFlipRect(OPXFlipRect(QRectF(1, 2, 3, 4), 50), 50), QRectF(1, 2, 3, 4));
    EXPECT_EQ(OPXFlipPoint(QPointF(5, 0), 80), QPointF(5, 80));
}

} // namespace
