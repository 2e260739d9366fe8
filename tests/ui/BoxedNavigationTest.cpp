// Navigation stack: push, pop and pop to root over a container widget.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "core/ui/Boxed/OPXBoxedNavigationViewController.h"
#include "core/ui/Boxed/OPXNavigationController.h"

namespace {

// Counts the calls to viewWillAppear, so a test can compare the count before and after a step and
// tell whether the screen was brought in or merely uncovered.
class CountingScreen : public OPXBoxedNavigationViewController {
public:
    int appearances = 0;
    void viewWillAppear() override { ++appearances; }
};

class NavigationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        container.resize(300, 200);
        root = new CountingScreen;
        // The navigation controller is given only the root, so the root must already sit in the
        // container when the controller is built.
        root->setParent(&container);
        navigation = std::make_unique<OPXNavigationController>(root);
        // A child widget counts as visible only while its ancestors are shown, so inContainer
        // would fail without this.
        container.show();
    }

    // Checks both parent and visibility, since the root stays a child of the container even while
    // it is hidden.
    bool inContainer(QWidget *w) const { return w->parentWidget() == &container && w->isVisible(); }

    // Members are destroyed in reverse order: first the navigation controller, then the container,
    // which deletes the root as its child. The root pointer itself owns nothing.
    QWidget container;
    CountingScreen *root = nullptr;
    std::unique_ptr<OPXNavigationController> navigation;
};

TEST_F(NavigationFixture, PushShowsScreenOverRootAndPopRestoresPrevious)
{
    auto *a = new CountingScreen;
    auto *b = new CountingScreen;
    navigation->pushViewController(a, false);
    EXPECT_EQ(a->navigationController(), navigation.get());
    EXPECT_TRUE(inContainer(a));
    EXPECT_EQ(a->geometry(), container.rect());

    navigation->pushViewController(b, false);
    EXPECT_FALSE(inContainer(a)) << "the previous top leaves the window";
    EXPECT_EQ(root->parentWidget(), &container) << "the root never leaves the window";
    EXPECT_FALSE(root->isVisible()) << "only the top screen shows";
    EXPECT_TRUE(inContainer(b));
    // Taken after B has covered A, so the later comparison counts only A's return.
    const int aAppearances = a->appearances;

    QPointer<QWidget> watchB(b);
    // The handle keeps the popped screen alive, which is why B can still be examined below.
    OPXViewControllerHandle popped = navigation->popViewControllerAnimated(false);
    EXPECT_EQ(popped.get(), b);
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(inContainer(a));
    EXPECT_EQ(a->appearances, aAppearances + 1) << "A appears again";
    EXPECT_EQ(navigation->view(), a);
    EXPECT_EQ(navigation->viewControllerStack(), (QList<QWidget *>{root, a}));

    // Letting go of the handle only schedules the deletion. No event loop runs here, so the
    // deferred delete events are delivered by hand before the QPointer is checked.
    popped.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watchB.isNull()) << "a popped screen nobody keeps is deleted";
}

TEST_F(NavigationFixture, PushingNothingChangesNothing)
{
    navigation->pushViewController(nullptr, false);
    EXPECT_EQ(navigation->viewControllerStack(), (QList<QWidget *>{root}));
    // The root is still the container's only child, so no placeholder was added.
    EXPECT_EQ(container.children().size(), 1);
}

TEST_F(NavigationFixture, OneScreenAtATime)
{
    auto *a = new CountingScreen;
    navigation->pushViewController(a, false);
    EXPECT_TRUE(inContainer(a));
    EXPECT_FALSE(root->isVisible()) << "a pushed screen hides the root it lies over";
    const int rootAppearances = root->appearances;

    OPXViewControllerHandle popped = navigation->popViewControllerAnimated(false);
    EXPECT_TRUE(inContainer(root));
    EXPECT_FALSE(a->isVisible());
    // The root stays in the container while covered, so showing it again calls no viewWillAppear.
    // A screen such as A in the first test leaves the container and does get the call on its
    // return.
    EXPECT_EQ(root->appearances, rootAppearances) << "the root was uncovered, not brought in";
}

TEST_F(NavigationFixture, PopToRootLeavesOnlyRootWithoutAppearCallbacks)
{
    auto *a = new CountingScreen;
    auto *b = new CountingScreen;
    navigation->pushViewController(a, false);
    navigation->pushViewController(b, false);
    const int rootAppearances = root->appearances;

    // One call drops both pushed screens, and the root is uncovered without a viewWillAppear.
    navigation->popToRootViewControllerAnimated(false);
    EXPECT_EQ(navigation->viewControllerStack(), (QList<QWidget *>{root}));
    EXPECT_TRUE(inContainer(root));
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(root->appearances, rootAppearances);
    EXPECT_EQ(navigation->view(), root);
}

// With only the root on the stack, a pop returns a null handle and leaves the root in place and
// visible.
TEST_F(NavigationFixture, PoppingTheRootIsRefused)
{
    OPXViewControllerHandle popped = navigation->popViewControllerAnimated(false);
    EXPECT_EQ(popped, nullptr);
    EXPECT_EQ(navigation->viewControllerStack(), (QList<QWidget *>{root}));
    EXPECT_TRUE(inContainer(root));
}

TEST_F(NavigationFixture, TopScreenFollowsContainerSize)
{
    auto *a = new CountingScreen;
    navigation->pushViewController(a, false);
    // No navigation call follows the resize, so the top screen has to track the container by
    // itself.
    container.resize(500, 400);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 500, 400));
}

} // namespace

#include "core/ui/Boxed/OPXPluginBoxViewController.h"

namespace {

TEST(PluginBox, ShowingASecondScreenReplacesTheFirst)
{
    OPXPluginBoxViewController tool;
    tool.resize(300, 200);
    tool.show();
    // A QPointer turns null when its widget is deleted, which lets the test watch the replaced
    // screen.
    QPointer<QWidget> first = new QWidget;
    tool.showViewController(first);
    EXPECT_EQ(tool.contentViewController(), first);
    EXPECT_TRUE(first->isVisible());

    auto *second = new QWidget;
    tool.showViewController(second);
    EXPECT_EQ(tool.contentViewController(), second);
    EXPECT_TRUE(second->isVisible());
    // The first screen is hidden at once but deleted only with the deferred delete events, so this
    // check must come before they are delivered.
    EXPECT_FALSE(first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the screen shown before is released";
    // Only direct children count, so widgets inside the content view would not disturb the result.
    EXPECT_EQ(tool.box()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "the box shows exactly one content view";
}

} // namespace
