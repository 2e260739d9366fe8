/*
 * Drives a navigation controller through pushes and pops and checks its stack, the visible screen
 * and who owns the widgets. The controller takes its root at construction, shows the screen pushed
 * last and hands popped screens back to the caller. A target that is not on the stack yields an
 * error and leaves the stack as it was.
 */
#include "CommonUI/ui/LUNNavigationController.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Screen : public QWidget, public LUNNavigationChild {
public:
    // Keeps the last pointer passed, so a test can see it set to the controller and back to null
    // after a pop.
    void setNavigationController(LUNNavigationController *controller) override { nav = controller; }
    LUNNavigationController *nav = nullptr;
};

TEST(LUNNavigationController, PushPopAndPopTo)
{
    auto *root = new Screen;
    LUNNavigationController nav(root);
    nav.resize(300, 200);
    EXPECT_EQ(root->nav, &nav);

    // Popping the root alone does nothing.
    EXPECT_EQ(nav.popViewController(), nullptr);
    EXPECT_EQ(nav.viewControllers(), QList<QWidget *>{root});

    auto *second = new Screen;
    auto *third = new Screen;
    nav.pushViewController(second);
    nav.pushViewController(third);
    EXPECT_EQ(nav.topViewController(), third);
    EXPECT_EQ(nav.rootViewController(), root);
    EXPECT_FALSE(second->isVisibleTo(&nav));
    EXPECT_TRUE(third->isVisibleTo(&nav));
    EXPECT_EQ(third->geometry(), nav.rect());

    const QList<QWidget *> popped = nav.popToRootViewController();
    // Popped screens have no parent any more, so the test takes them over here, before the checks.
    std::unique_ptr<QWidget> own2(second), own3(third);
    // The order is from the top down: third was pushed last and comes first.
    EXPECT_EQ(popped, (QList<QWidget *>{third, second}));
    EXPECT_EQ(third->nav, nullptr);
    EXPECT_EQ(third->parentWidget(), nullptr);
    EXPECT_TRUE(root->isVisibleTo(&nav));
    EXPECT_EQ(nav.viewControllers(), QList<QWidget *>{root});
}

TEST(LUNNavigationController, PopToAControllerNotOnTheStackFails)
{
    LUNNavigationController nav(new QWidget);
    nav.pushViewController(new QWidget);
    QWidget stranger;
    for (QWidget *target : {&stranger, static_cast<QWidget *>(nullptr)}) {
        tw::OptionalError error;
        EXPECT_TRUE(nav.popToViewController(target, &error).isEmpty());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->localizedDescription,
                  QStringLiteral("Tried to pop to a view controller that doesn't exist."));
        EXPECT_EQ(nav.viewControllers().size(), 2);
    }
}

} // namespace
