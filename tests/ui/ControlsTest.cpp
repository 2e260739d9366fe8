/*
 * Drives the custom controls through clicks, key events and setters, then checks their state,
 * signals, geometry and rendered pixels. Each test builds its own widgets, and there is no common
 * fixture. Checks within a test build on one another, because a control keeps its state from step
 * to step. The tests that sample pixels render the widget to an image and mostly compare with a
 * tolerance. The clipboard and the two progress animations are shared beyond a single widget, so
 * those tests set or watch them before acting.
 */
#include "CommonUI/LUNColorRules.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXAttentionView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXColoredPopUpButton.h"
#include "core/ui/Controls/OPXDetailedHeaderView.h"
#include "core/ui/Controls/OPXInfoViewController.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressIndicatorCell.h"
#include "core/ui/Controls/OPXProgressViewAnimation.h"
#include "core/ui/Controls/OPXSwitchButton.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"
#include "core/ui/Controls/QVTextFieldWithKeyboardShortcuts.h"
#include "tests/support/WidgetImage.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QSignalSpy>
#include <QTest>

namespace {

using tw::test::render;

// Two colours match when red, green, blue and alpha each differ by at most the tolerance. With the
// default of 8, an expected red of 107 accepts 99 to 115. Painted edges can blend with their
// surroundings, so exact equality would be too strict.
bool near(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(OPXColoredButton, TonesTitlesAndStates)
{
    OPXColoredButton button(QStringLiteral("Scan"));
    button.resize(100, 30);
    EXPECT_EQ(button.tone(), 4u);
    EXPECT_EQ(button.titleColor(), QColor(49, 49, 49));
    // Pixel (5, 0) lies on the top edge, where the border is drawn, so it shows the border colour
    // of the tone: grey 107 for tone 4, and (12, 95, 182) for tone 3 below.
    EXPECT_TRUE(near(render(button).pixelColor(5, 0), QColor(107, 107, 107)));

    button.makePurple();
    EXPECT_EQ(button.tone(), 3u);
    EXPECT_EQ(button.titleColor(), QColor(Qt::white));
    EXPECT_TRUE(near(render(button).pixelColor(5, 0), QColor(12, 95, 182)));
    button.setDown(true);
    // A pressed button lightens its border, and a disabled one shadows it. The pressed state is
    // cleared before disabling so that each is seen alone.
    EXPECT_TRUE(near(render(button).pixelColor(5, 0), LUNHighlight(QColor(12, 95, 182), 0.25)));
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_TRUE(near(render(button).pixelColor(5, 0), LUNShadow(QColor(12, 95, 182))));

    // An unknown tone draws no bezel and keeps the grey title.
    button.setEnabled(true);
    button.setTone(7);
    EXPECT_EQ(render(button).pixelColor(5, 0).alpha(), 0);
    EXPECT_EQ(button.titleColor(), QColor(49, 49, 49));

    // An origin other than (0, 0) shows that fitting changes the size but not the position.
    button.move(7, 9);
    button.sizeToFit();
    const double titleWidth = QFontMetricsF(button.font()).horizontalAdvance(button.text());
    // The title width is rounded up and 44 is added. A title 80.3 wide would give 81 + 44 = 125.
    EXPECT_EQ(button.geometry(), QRect(7, 9, int(std::ceil(titleWidth)) + 44, 30));
    EXPECT_TRUE(button.font().bold());
    EXPECT_EQ(button.font().pixelSize(), 14);
}

TEST(OPXGradientPopUpButton, SizeToFitKeepsTheHeight)
{
    OPXColoredPopUpButton popup;
    popup.addItems({QStringLiteral("One"), QStringLiteral("A much longer choice")});
    popup.resize(60, 26);
    // The start width of 60 is too small for the longer item, so fitting must widen the control,
    // while the height of 26 stays as it was set.
    popup.sizeToFit();
    EXPECT_EQ(popup.height(), 26);
    EXPECT_GT(popup.width(), 60);
    EXPECT_EQ(popup.tone(), 4u);
}

TEST(OPXSwitchButton, ClickOnlyFlips)
{
    OPXSwitchButton toggle;
    toggle.resize(38, 22);
    QSignalSpy spy(&toggle, &QAbstractButton::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    const QImage on = render(toggle);
    // With the one-pixel inset tested for switchKnobRect, a 38 by 22 switch would have a knob 20
    // wide, from x 17 to 37 when on and from 1 to 21 when off. So x 28 hits the knob and x 8 the
    // coloured track; after the second click x 9 hits the knob.
    EXPECT_EQ(on.pixelColor(28, 11), QColor(Qt::white)); // knob at the right
    EXPECT_TRUE(near(on.pixelColor(8, 11), QColor(28, 135, 225)));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(render(toggle).pixelColor(9, 11), QColor(Qt::white)); // knob at the left
    EXPECT_EQ(spy.count(), 2);
}

TEST(OPXProgressIndicatorCell, AcceptsOnlyNumbers)
{
    OPXProgressIndicatorCell cell;
    // The returned value is an optional error, so false means the number was accepted.
    EXPECT_FALSE(cell.setObjectValue(0.42));
    EXPECT_EQ(cell.text(), QStringLiteral("42%"));
    // Neither an empty variant nor a string that reads as a number is converted. Both are refused,
    // and the last good value, 0.42, stays.
    for (const QVariant &bad : {QVariant(), QVariant(QStringLiteral("0.5"))}) {
        const tw::OptionalError error = cell.setObjectValue(bad);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription,
                  QStringLiteral("OPXProgressIndicatorCell's object value must be an NSNumber."));
        EXPECT_DOUBLE_EQ(cell.doubleValue(), 0.42);
    }
    EXPECT_EQ(cell.startAngle(), 270);
    EXPECT_EQ(cell.radius(), 16);
    EXPECT_EQ(cell.width(), 5);
}

TEST(OPXThreeStatePopup, CheckBoxClicksMenuChoicesAndSetState)
{
    OPXThreeStatePopup popup;
    popup.resize(50, 24);
    popup.show();
    QSignalSpy triggered(&popup, &OPXThreeStatePopup::triggered);
    // The centre of the box itself, not of the whole control, because the rest belongs to the menu
    // arrow.
    const QPoint box = popup.cellRect().center();

    // Setting the state from code emits nothing. Only user actions reach the owner.
    popup.setState(OPXThreeStatePopup::Mixed);
    EXPECT_EQ(triggered.count(), 0);
    // Clicks lead from mixed to off, then switch between on and off, and never return to mixed.
    // The selected menu item follows: index 2 for off and 1 for on.
    struct Step {
        int after;
        int index;
    } steps[] = {{OPXThreeStatePopup::Off, 2}, {OPXThreeStatePopup::On, 1}, {OPXThreeStatePopup::Off, 2}};
    for (const Step &step : steps) {
        QTest::mouseClick(&popup, Qt::LeftButton, {}, box);
        EXPECT_EQ(popup.state(), step.after);
        EXPECT_EQ(popup.currentIndex(), step.index);
    }
    EXPECT_EQ(triggered.count(), 3);

    // Choosing "All" from the menu sets the state before the owner hears of it.
    int stateSeen = -2;
    QObject::connect(&popup, &OPXThreeStatePopup::triggered, &popup,
                     [&stateSeen](OPXThreeStatePopup *sender) { stateSeen = sender->state(); });
    // Setting the index from code does not make a combo box emit activated, so the signal is
    // emitted by hand to stand for the user's choice.
    popup.setCurrentIndex(OPXThreeStatePopup::AllItem);
    emit popup.activated(OPXThreeStatePopup::AllItem);
    EXPECT_EQ(stateSeen, OPXThreeStatePopup::On);

    // Any other value shows mixed and selects the hidden item.
    popup.setState(5);
    EXPECT_EQ(popup.state(), OPXThreeStatePopup::Mixed);
    EXPECT_EQ(popup.currentIndex(), OPXThreeStatePopup::MixedItem);

    // A click beside the box opens the menu and leaves the state alone.
    const int before = int(triggered.count());
    // The control is 50 wide, so this point is at x 46, in the arrow strip at the right.
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(popup.width() - 4, 12));
    EXPECT_EQ(popup.state(), OPXThreeStatePopup::Mixed);
    EXPECT_TRUE(popup.view()->isVisible());
    // The open list is a popup window of its own, so it is closed before the box is clicked again.
    popup.hidePopup();

    // Disabled: the box does nothing.
    popup.setEnabled(false);
    QTest::mouseClick(&popup, Qt::LeftButton, {}, box);
    EXPECT_EQ(popup.state(), OPXThreeStatePopup::Mixed);
    // The earlier count was taken before the click that opened the menu, so this covers both
    // clicks: neither one emitted triggered.
    EXPECT_EQ(triggered.count(), before);
}

TEST(OPXActiveTextField, LinkStyleFollowsActiveAndEnabled)
{
    OPXActiveTextField field;
    // The field's own colour is kept aside while it is active and comes back only when it is made
    // inactive.
    field.setOwnTextColor(QColor(10, 20, 30));
    QSignalSpy clicked(&field, &OPXClickableTextField::clicked);
    field.setStringValue(QStringLiteral("Open Quick Cleanup"));
    EXPECT_EQ(field.color(), QColor(28, 135, 225));
    EXPECT_TRUE(field.font().underline());
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    field.setEnabled(false);
    // rgb() leaves out the alpha value, so only the grey itself is compared.
    EXPECT_EQ(field.color().rgb(), QColor(128, 128, 128).rgb());
    EXPECT_TRUE(field.font().underline());
    // Disabling keeps the underline and the clickable flag, yet the click below is not reported.
    EXPECT_TRUE(field.isClickable());
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    field.setEnabled(true);
    // An inactive field looks like plain text in its own colour and reports no clicks, even though
    // it is enabled.
    field.setActive(false);
    EXPECT_EQ(field.color(), QColor(10, 20, 30));
    EXPECT_FALSE(field.font().underline());
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    field.setActive(true);
    // Text set after the field turns active again must take the link style as well, in the palette
    // too.
    field.setStringValue(QStringLiteral("Again"));
    EXPECT_TRUE(field.font().underline());
    EXPECT_EQ(field.palette().color(QPalette::WindowText), QColor(28, 135, 225));
}

TEST(OPXInfoViewController, HeightFitsTheText)
{
    OPXInfoViewController info(300, 12);
    info.setText(QString());
    // With no text only the margins remain: 12 above and 12 below make 24.
    EXPECT_EQ(info.height(), 24);
    info.setText(QStringLiteral("A paragraph of help text that is long enough to wrap onto more than "
                                "one line in a popover three hundred points wide."));
    // More than one line height above the margins proves that the text wrapped. The width stays at
    // 300 and only the height grows.
    EXPECT_GT(info.height(), 24 + QFontMetrics(info.label()->font()).height());
    EXPECT_EQ(info.height(), info.textRect().height() + 24);
    EXPECT_EQ(info.width(), 300);
}

TEST(QVTextFieldWithKeyboardShortcuts, HandlesEditingKeysOnlyWhenTheyApply)
{
    QVTextFieldWithKeyboardShortcuts field;
    field.show();
    field.setFocus();
    // Some platforms never activate a window in a test run, so having the focus is accepted as
    // well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field) || field.hasFocus());
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    // Sends the key straight to the field and returns whether it was handled. False means the
    // shortcut did not apply.
    auto key = [&field](int k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QKeyEvent event(QEvent::KeyPress, k, modifiers);
        return field.performKeyEquivalent(&event);
    };
    EXPECT_FALSE(key(Qt::Key_X));                    // nothing selected
    EXPECT_FALSE(key(Qt::Key_C));
    EXPECT_FALSE(key(Qt::Key_Z));                    // nothing to undo
    EXPECT_TRUE(key(Qt::Key_V));                     // pastes into the empty field
    EXPECT_EQ(field.text(), QStringLiteral("pasted"));
    EXPECT_FALSE(key(Qt::Key_V, Qt::NoModifier));    // no Control
    // Shift does not turn this into a redo: the paste is undone and the field is empty again.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(field.text().isEmpty());
    field.setText(QStringLiteral("cut me"));
    // Cut needs a selection, and setText leaves none.
    field.selectAll();
    EXPECT_TRUE(key(Qt::Key_X));
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("cut me"));
    field.clearFocus();
    // The clipboard still holds text, so only the missing focus makes the field refuse the paste.
    EXPECT_FALSE(key(Qt::Key_V));                    // not being edited
}

TEST(OPXHeaderView, GeometryFixedFromTheInitialFrame)
{
    OPXHeaderView plain(QSize(600, 80));
    // The logo is a square as high as the header, and the title follows after a gap: 80 + 10 = 90
    // here, and 120 + 14 = 134 for the detailed header.
    EXPECT_EQ(plain.titleLabel()->x(), 90);
    OPXDetailedHeaderView detailed(QSize(600, 120));
    EXPECT_EQ(detailed.titleLabel()->x(), 134);
    detailed.setTitle(QStringLiteral("Remove <b>12 MB</b> now"));
    // The markup is dropped from the title that is read back.
    EXPECT_EQ(detailed.title(), QStringLiteral("Remove 12 MB now"));
    detailed.show();
    detailed.resize(800, 140);
    // Delivers the events still queued for the header, so that its geometry is settled before it
    // is measured.
    QCoreApplication::sendPostedEvents(&detailed);
    EXPECT_EQ(detailed.logoView()->geometry(), QRect(0, 0, 120, 120));
    // Widening by 200 takes the title from 452 to 652. Its distance of 82 from the bottom is kept,
    // so its top is 140 - 82 - 34 = 24.
    EXPECT_EQ(detailed.titleLabel()->geometry(), QRect(134, 24, 652, 34));
    // The info line lies in a scroll area as large as its frame.
    const QRect info(detailed.infoLabel()->mapTo(&detailed, QPoint(0, 0)), detailed.infoLabel()->size());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1 beside the margin of
    // 17.
    EXPECT_EQ(info.bottom(), 140 - 17 - 1);
}

TEST(OPXProgressViewAnimation, SlidesBandAndListBetweenTheirNeighbours)
{
    QWidget screen;
    screen.resize(500, 400);
    QWidget top(&screen), middle(&screen), bottom(&screen);
    OPXPluginProgressView band(500, &screen);
    top.setGeometry(0, 0, 500, 100);
    middle.setGeometry(0, 100, 500, 259);
    band.setGeometry(0, 359, 500, 1);
    bottom.setGeometry(0, 360, 500, 40);

    // The spy is attached before the slide starts, so the finished signal can't be missed. wait()
    // then runs the event loop for up to two seconds.
    QSignalSpy shown(OPXProgressViewAnimation::showAnimation(), &QAbstractAnimation::finished);
    OPXProgressViewAnimation::showProgressView(&band, &top, &middle, &bottom);
    ASSERT_TRUE(shown.wait(2000));
    // The band grows upwards from the bottom view's top edge: 360 - 57 = 303. The middle view ends
    // at 304, one pixel under the band.
    EXPECT_EQ(band.geometry(), QRect(0, 303, 500, 57));
    EXPECT_EQ(middle.geometry(), QRect(0, 100, 500, 204));

    QSignalSpy hidden(OPXProgressViewAnimation::hideAnimation(), &QAbstractAnimation::finished);
    OPXProgressViewAnimation::hideProgressView(&band, &top, &middle, &bottom);
    ASSERT_TRUE(hidden.wait(2000));
    EXPECT_EQ(band.geometry(), QRect(0, 359, 500, 1));
    // The middle view now reaches 360 and lies under the one-pixel band, so it is 260 high, not
    // the 259 it started with.
    EXPECT_EQ(middle.geometry(), QRect(0, 100, 500, 260));
}

} // namespace
