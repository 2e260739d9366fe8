/*
 * Paints a button into an image and reads single pixels back, and asks a bare cell for its
 * colours. Painted pixels are compared with a tolerance, because a pixel inside the gradient
 * already lies a little off its end colour; the colours a cell returns have to match exactly.
 */
#include "CommonUI/LUNColorRules.h"
#include "CommonUI/ui/LUNGradientButton.h"
#include "tests/support/WidgetImage.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using tw::test::render;

// The tolerance is inclusive and applies to each channel separately, alpha too, so an unpainted
// pixel does not pass for an opaque colour.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(LUNGradientButton, PaintsBorderAndVerticalGradient)
{
    LUNGradientButton button;
    button.resize(100, 30);
    button.setGradientColor1(QColor(83, 180, 252));
    button.setGradientColor2(QColor(28, 135, 225));
    button.setBorderColor(QColor(12, 95, 182));
    button.setTitleColor(Qt::white);
    const QImage image = render(button);

    // The border fills the outer shape, the gradient runs from the first
    // colour at the top to the second at the bottom, 1 point inside.
    EXPECT_TRUE(near(image.pixelColor(5, 0), QColor(12, 95, 182)));
    EXPECT_TRUE(near(image.pixelColor(5, 29), QColor(12, 95, 182)));
    EXPECT_TRUE(near(image.pixelColor(0, 15), QColor(12, 95, 182)));
    // The first inner row may already be a step down the gradient: red falls by 55, from 83 to 28,
    // over about 28 rows, roughly 2 a row. The wider tolerance leaves room for that.
    EXPECT_TRUE(near(image.pixelColor(5, 1), QColor(83, 180, 252), 10));
    EXPECT_TRUE(near(image.pixelColor(5, 28), QColor(28, 135, 225), 10));
    // Corners outside the radius stay unpainted.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    button.setEnabled(false);
    const QImage disabled = render(button);
    const QColor shadow = LUNShadow(QColor(12, 95, 182));
    EXPECT_TRUE(near(disabled.pixelColor(5, 0), shadow, 8));
}

TEST(LUNGradientButtonCell, DisabledTitleTakesTheShadow)
{
    LUNGradientButtonCell cell;
    // An invalid QColor marks a title colour that was never set.
    EXPECT_FALSE(cell.titleColor().isValid());
    cell.setTitleColor(QColor(49, 49, 49));
    EXPECT_EQ(cell.titleColorForState(true), QColor(49, 49, 49));
    EXPECT_EQ(cell.titleColorForState(false), LUNShadow(QColor(49, 49, 49)));
    cell.applyInterfaceDefaults();
    EXPECT_EQ(cell.gradientColor1(), QColor(Qt::white));
    EXPECT_EQ(cell.borderColor(), QColor(Qt::gray));
}

} // namespace
