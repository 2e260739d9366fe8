/*
 * Checks where a stack of four views puts its progress band and the list next to it once the
 * sliding is over. The bottom view stays at the lower edge, the band sits on it, and the middle
 * view takes what is left. Slides run on shared show and hide animations, so frames are read only
 * after the finished signal.
 */
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressBandStack.h"
#include "core/ui/Controls/OPXProgressViewAnimation.h"

#include <gtest/gtest.h>

#include <QParallelAnimationGroup>
#include <QSignalSpy>

namespace {

// Gives its height through sizeHint alone, without a fixed height.
class FixedView : public QWidget {
public:
    explicit FixedView(int height) : m_height(height) {}
    QSize sizeHint() const override { return {100, m_height}; }

private:
    int m_height;
};

} // namespace

TEST(OPXProgressBandStack, SlidesTheBandAndKeepsItsPlaceAcrossResizes)
{
    OPXProgressBandStack stack;
    auto *top = new FixedView(100);
    auto *middle = new QWidget;
    auto *band = new OPXPluginProgressView(500);
    auto *bottom = new FixedView(40);
    stack.setViews(top, middle, band, bottom);
    stack.resize(500, 400);
    stack.show();

    // Hidden: a 1-point line on the bottom view; the list reaches it.
    EXPECT_EQ(band->geometry(), QRect(0, 359, 500, 1));
    EXPECT_EQ(middle->geometry(), QRect(0, 100, 500, 260));
    EXPECT_EQ(bottom->geometry(), QRect(0, 360, 500, 40));

    // The spy exists before the slide starts, so finished cannot be missed.
    QSignalSpy shown(OPXProgressViewAnimation::showAnimation(), &QAbstractAnimation::finished);
    stack.setBandShown(true);
    ASSERT_TRUE(shown.wait(2000));
    EXPECT_EQ(band->geometry(), QRect(0, 303, 500, 57));
    // 400 - 40 - 57 puts the band at 303; the middle view ends at 304, reaching one point under
    // it.
    EXPECT_EQ(middle->geometry(), QRect(0, 100, 500, 204));
    EXPECT_EQ(stack.framesFor(true).band, band->geometry());

    stack.resize(500, 500); // a taller window keeps the band shown above the bar
    EXPECT_EQ(band->geometry(), QRect(0, 403, 500, 57));
    EXPECT_EQ(middle->geometry(), QRect(0, 100, 500, 304));

    QSignalSpy hidden(OPXProgressViewAnimation::hideAnimation(), &QAbstractAnimation::finished);
    stack.setBandShown(false);
    ASSERT_TRUE(hidden.wait(2000));
    EXPECT_EQ(band->geometry(), QRect(0, 459, 500, 1));
    EXPECT_EQ(middle->geometry(), QRect(0, 100, 500, 360));
}

TEST(OPXProgressBandStack, AHeaderWithoutALayoutTakesItsFixedHeight)
{
    // The tools' headers draw themselves and hint no size.
    OPXProgressBandStack stack;
    auto *header = new QWidget;
    header->setFixedHeight(126);
    auto *middle = new QWidget;
    stack.setViews(header, middle, new OPXPluginProgressView(500), new FixedView(40));
    stack.resize(500, 400);
    stack.show();
    EXPECT_EQ(header->geometry(), QRect(0, 0, 500, 126));
    // 400 less the header's 126 and the bottom's 40 leaves 234.
    EXPECT_EQ(middle->geometry(), QRect(0, 126, 500, 234));
}
