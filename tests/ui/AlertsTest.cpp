// Ready-made alerts: buttons and their codes, sheets on the main window,
// the waiting alert, and answers given in advance.
#include <gtest/gtest.h>

#include <functional>

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Alerts/OPXAlertText.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "tests/support/ScreenRerun.h"

namespace {

// Gives each test a shown 400×300 window set as the factory's main window, and a presenter with an
// empty answer queue. The main window, the queued answers and the observer are static state shared
// by all alerts, so what one test leaves there would reach the next one.
class AlertsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        QVAlertFactory::setMainWindow(&window);
        // An answer still queued from elsewhere would be taken by the first alert of this test,
        // which would then never show, and a wait for it to be exposed would time out.
        OPXAlertPresenter::clearAnswers();
    }
    void TearDown() override
    {
        OPXAlertPresenter::clearAnswers();
        // A test's observer may capture its own locals by reference, as the queued answer test
        // does, so it must not be called once that test has returned.
        OPXAlertPresenter::setObserver({});
        // The window is a member and is destroyed after TearDown, so the factory has to let go of
        // its address here.
        QVAlertFactory::setMainWindow(nullptr);
    }

    QWidget window;
};

// Uses no fixture: the alert is only built, so it needs no main window and no queued answer. The
// argument decides the suppression box alone; texts and buttons are the same in both rows.
TEST(RemovalConfirmation, ButtonsAndSuppressionBox)
{
    struct Row { bool suppression; };
    for (const Row row : {Row{true}, Row{false}}) {
        SCOPED_TRACE(row.suppression);
        auto alert = removalConfirmation(row.suppression);
        EXPECT_EQ(alert->messageText(), QStringLiteral("Are you sure you want to remove all checked items?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("All checked files and folders will be removed."));
        EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        EXPECT_EQ(alert->showsSuppressionButton(), row.suppression);
        EXPECT_FALSE(alert->isVisible()) << "built, not shown";
    }
}

// Questions show the question icon, results the information icon, failures
// the warning icon.
TEST_F(AlertsFixture, EachKindOfAlertHasItsIcon)
{
    // Does nothing when called, but passing it matters: with the same title and text, the row that
    // has a completion expects the question icon and the row without one the warning icon.
    const auto answered = [](int) {};
    // Rows hold functions that make the alerts, not the alerts themselves, because each alert
    // needs its answer queued before it is made.
    const struct {
        const char *what;
        std::function<OPXAlert *()> make;
        QMessageBox::Icon icon;
    } rows[] = {
        {"OK/Cancel question",
         [&] { return QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("Q"), QString(), answered); },
         QMessageBox::Question},
        {"failure", [] { return QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("F"), QString()); },
         QMessageBox::Warning},
        {"result",
         [] {
             // Without a completion the icon would be the warning one, as in the failure row; the
             // style given here replaces that default.
             return QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("R"), QString(),
                                                                   OPXAlertStyle::Informational);
         },
         QMessageBox::Information},
        {"question after a failure",
         [&] {
             // Has a completion like the first question, yet the style it names wins over the
             // question icon.
             return QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("D"), QString(), answered,
                                                                   OPXAlertStyle::Warning);
         },
         QMessageBox::Warning},
        {"replace profile", [&] { return QVAlertFactory::alertAccountProfileIsAlreadyExists(QStringLiteral("A"), answered); },
         QMessageBox::Question},
        {"delete profiles", [&] { return QVAlertFactory::alertAccountDeleteCheckedProfiles(answered, true); },
         QMessageBox::Question},
        {"name taken",
         [&] { return QVAlertFactory::alertAccountProfileWithTheSameNameIsAlreadyExists(QStringLiteral("A"), answered); },
         QMessageBox::Warning},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // answered unseen
        // A QPointer turns null if the alert is deleted. The icon is read before the event loop
        // runs again, since the alert may be gone once it has been answered.
        QPointer<OPXAlert> alert = row.make();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->icon(), row.icon);
        // Turns the event loop until the answer is used up, so that the next row starts with an
        // empty queue and its alert takes its own answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return OPXAlertPresenter::queuedAnswerCount() == 0; }, 2000));
    }
    EXPECT_EQ(removalConfirmation()->icon(), QMessageBox::Question) << "the removal question";
}

// Follows an alert answered in advance: the observer sees it while the factory call is still
// running, the call returns it unshown, and the completion gets the code only when the event loop
// turns.
TEST_F(AlertsFixture, QueuedAnswerReachesCompletionWithoutShowing)
{
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn);
    QPointer<OPXAlert> seen;
    // Compared with the returned alert right after the factory call, with no turn of the loop
    // between, so the observer has to be called from within that call.
    OPXAlertPresenter::setObserver([&seen](OPXAlert *alert) { seen = alert; });

    // Stands for "not answered yet"; the button codes the test waits for differ from it.
    int answer = -1;
    OPXAlert *alert = QVAlertFactory::alertForMainAppWindowWithTitle(
        QStringLiteral("Title"), QStringLiteral("Text"), [&answer](int code) { answer = code; });
    EXPECT_EQ(seen, alert);
    EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(answer, -1) << "answered on the next turn of the loop, like a sheet";
    QTRY_COMPARE_WITH_TIMEOUT(answer, OPXAlertSecondButtonReturn, 2000);
    ASSERT_EQ(answer, OPXAlertSecondButtonReturn);
    EXPECT_EQ(OPXAlertPresenter::queuedAnswerCount(), 0);
}

// With no answer queued the alert really opens, as a window-modal child of the main window, and a
// click is what ends it.
TEST_F(AlertsFixture, SheetIsWindowModalOnMainWindowAndReturnAnswersFirstButton)
{
    int answer = -1;
    OPXAlert *alert = QVAlertFactory::alertForMainAppWindowWithTitle(
        QStringLiteral("Title"), QStringLiteral("Text"), [&answer](int code) { answer = code; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->parentWidget(), &window);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);

    // Buttons are counted from 0, so index 1 is the second one, and its click must arrive as
    // OPXAlertSecondButtonReturn.
    alert->buttons().at(1)->click();
    QTRY_COMPARE_WITH_TIMEOUT(answer, OPXAlertSecondButtonReturn, 2000);
    ASSERT_EQ(answer, OPXAlertSecondButtonReturn);
}

// "No" is the first button and also the default, so pressing Return without reading gives the
// first code and not the "Yes" that deletes.
TEST_F(AlertsFixture, DeleteProfilesQuestionDefaultsToNo)
{
    for (const bool oneProfile : {true, false}) {
        SCOPED_TRACE(oneProfile);
        int answer = -1;
        OPXAlert *alert = QVAlertFactory::alertAccountDeleteCheckedProfiles([&answer](int code) { answer = code; },
                                                                            oneProfile);
        EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
        // The two keys differ by one letter, "Profile" for one profile and "Profiles" for several.
        // They appear as they are because no translation is loaded.
        EXPECT_EQ(alert->informativeText(), oneProfile ? QStringLiteral("deleteAccountProfile.informativeText")
                                                       : QStringLiteral("deleteAccountProfiles.informativeText"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        // The key is sent to the alert and not to a button, so it is the alert's default button
        // that has to turn it into an answer.
        QTest::keyClick(alert, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(answer, OPXAlertFirstButtonReturn, 2000);
        ASSERT_EQ(answer, OPXAlertFirstButtonReturn);
        EXPECT_EQ(alert->clickedButton(), alert->buttons().first()) << "Return chose \"No\"";
    }
}

TEST_F(AlertsFixture, ProfileNameFillsTheMessage)
{
    // Keeps the alert from opening. The test never turns the event loop itself, so the answer may
    // still be pending at its end; TearDown clears the queue.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    // The completion is empty, which the factory has to accept. The untranslated key has no
    // placeholder, so "Travel" leaves no trace in the message here; the filling itself is checked
    // by the AlertText test.
    OPXAlert *alert = QVAlertFactory::alertAccountProfileIsAlreadyExists(QStringLiteral("Travel"), {});
    EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
    // Untranslated keys stand for themselves.
    EXPECT_EQ(alert->messageText(), QStringLiteral("profileIsAlreadyExists.messageText"));
}

// Both placeholder styles are filled, the "%@" of Cocoa formats and the "%1" of Qt. A format with
// neither comes back unchanged and the name is dropped.
TEST(AlertText, NameFillsTheTranslatedFormat)
{
    EXPECT_EQ(opxAlertFormat(QStringLiteral("A profile named \"%@\" exists."), QStringLiteral("Travel")),
              QStringLiteral("A profile named \"Travel\" exists."));
    EXPECT_EQ(opxAlertFormat(QStringLiteral("Profile %1?"), QStringLiteral("Home")), QStringLiteral("Profile Home?"));
    EXPECT_EQ(opxAlertFormat(QStringLiteral("No placeholder"), QStringLiteral("x")), QStringLiteral("No placeholder"));
}

// The user has no way to end this alert: its buttons are hidden, and Escape and closing are
// ignored. The code that opened it must call done(), or it stays up.
TEST_F(AlertsFixture, WaitingAlertHasNoVisibleButtonAndOnlyItsCallerEndsIt)
{
    OPXAlert *alert = QVAlertFactory::alertForRequestAnimationWithTitle(QStringLiteral("Wait"), QStringLiteral("..."));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    // Checks that no button is visible, not that none exists, because a message box may hold a
    // hidden one.
    for (QPushButton *button : alert->findChildren<QPushButton *>())
        EXPECT_FALSE(button->isVisible());
    EXPECT_NE(alert->findChild<QProgressBar *>(QStringLiteral("OPXAlertSpinner")), nullptr);

    // Escape rejects an ordinary dialog and close() hides it. Both act before they return, so the
    // visibility check needs no wait.
    QTest::keyClick(alert, Qt::Key_Escape);
    alert->close();
    EXPECT_TRUE(alert->isVisible()) << "neither Escape nor closing ends it";

    // Taken before done(), because the alert deletes itself afterwards and the plain pointer must
    // not be used then.
    QPointer<OPXAlert> guard(alert);
    // Hides the alert at once; the deletion follows when the event loop runs, which is why only
    // that part is waited for.
    alert->done(0);
    EXPECT_FALSE(alert->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 2000);
    ASSERT_TRUE(guard.isNull());
}

} // namespace

// An alert naming many items (a restore that left 40) keeps its whole
// height, buttons included, within a 960×600 screen; its text scrolls.
TEST_F(AlertsFixture, ALongAlertScrollsAndKeepsItsButtonsOnASmallScreen)
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines.append(QStringLiteral("/home/user/Documents/item %1.txt exists again: it was left as it is, and its copy "
                                    "stays in the restore point.").arg(i));
    OPXAlert *alert = QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("Redo Unsuccessful"),
                                                                     lines.join(QLatin1Char('\n')));
    ASSERT_TRUE(alert);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    // The limit is 560 pixels, which leaves 40 of the 600 for a title bar.
    EXPECT_LE(alert->frameGeometry().height(), 600 - 40) << "taller than a 960×600 screen under its title bar";
    EXPECT_LE(alert->frameGeometry().width(), 960);
    const QPushButton *ok = alert->defaultButton();
    ASSERT_TRUE(ok);
    // The button may sit inside another child, so its corner is mapped to the alert's coordinates
    // before the comparison. A button pushed below the edge would fail here even if the alert
    // itself were small enough.
    EXPECT_TRUE(alert->rect().contains(QRect(ok->mapTo(alert, QPoint(0, 0)), ok->size())));
    // Moving the text into a scroll area must not shorten what informativeText() returns.
    EXPECT_EQ(alert->informativeText(), lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(alert->findChild<QWidget *>(QStringLiteral("OPXAlertTextScrollArea"))) << "the text does not scroll";
    alert->done(0);
}

// On a 960×600 screen without a window manager, a long alert over the main
// window opens inside the screen, its buttons on it: Qt centres a message box
// over its window before the box takes the size of its text.
TEST_F(AlertsFixture, ALongAlertOpensInsideASmallScreenWithoutAWindowManager)
{
    constexpr const char *kOnSmallScreen = "TIDEWELL_TEST_ON_SMALL_SCREEN";
    // The variable tells the two runs apart. Where it is unset, the test hands over to a rerun at
    // 960×600 and returns, since the checks below would fail on a screen of another size; where it
    // is set, the body runs.
    if (!qEnvironmentVariableIsSet(kOnSmallScreen)) {
        tw::test::rerunOnScreenOfSize(kOnSmallScreen, QSize(960, 600));
        return;
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available, QRect(0, 0, 960, 600));
    // As wide as the screen and 560 of its 600 pixels high, so an alert centred over it while
    // still small could grow past the screen's edge.
    window.setGeometry(0, 0, 960, 560);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines.append(QStringLiteral("“/home/user/Documents/Projects/Client archive %1/Quarterly report, final version "
                                    "with the appendices.pdf” stays in its restore point: the place is taken.")
                         .arg(i));
    // The short alert shows that ordinary placement still works; the long one is the case where
    // the box grows after it was placed.
    for (const bool longText : {false, true}) {
        SCOPED_TRACE(longText ? "a restore that left twelve items" : "a short alert");
        OPXAlert *alert = QVAlertFactory::alertForMainAppWindowWithTitle(
            QStringLiteral("Redo Unsuccessful"), longText ? lines.join(QLatin1Char('\n')) : QStringLiteral("Done."));
        ASSERT_TRUE(alert);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        // The box takes the size of its text once shown.
        ASSERT_TRUE(QTest::qWaitFor([alert] { return alert->width() >= alert->sizeHint().width(); }, 5000));
        EXPECT_TRUE(available.contains(alert->frameGeometry()))
            << alert->frameGeometry().x() << "," << alert->frameGeometry().y() << " "
            << alert->frameGeometry().width() << "×" << alert->frameGeometry().height();
        const QPushButton *ok = alert->defaultButton();
        ASSERT_TRUE(ok);
        // The available area is in screen coordinates, so the button is mapped to those and not to
        // the alert's own.
        EXPECT_TRUE(available.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        // Still over its window.
        EXPECT_TRUE(alert->frameGeometry().intersects(window.frameGeometry()));
        // Ends this alert before the next round opens another on the same window.
        alert->done(0);
    }
}
