/*
 * Drives the row menu's controller through its actions and checks what it enables, lists and
 * launches. Paths flow from a stub data source into the controller, which asks the shared
 * workspace for applications and sends its commands there. That workspace is a fake that records
 * launches, so no real program starts. The fixture installs it before each test and removes it
 * afterwards. Where a test calls submenu() directly, the paths have to be fetched first with
 * getPaths().
 */
#include "core/ui/Lists/OPXTableMenu.h"
#include "core/ui/Lists/OPXTableMenuController.h"

#include "Platform/LaunchServices/WorkspaceFake.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Hands out whatever list the test last put in paths, so a test changes the rows by assigning to
// it between validations.
struct Paths : OPXTableMenuControllerDataSource {
    QStringList paths;
    QStringList pathsForMenuController(OPXTableMenuController *) override { return paths; }
};

// The menu points to the controller and the controller to the source. Members are destroyed in
// reverse order, so keep source, controller and menu declared in this order.
class TableMenuControllerTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // Comes first because env() is used below to make the files.
        TempEnvironmentTest::SetUp();
        workspace = std::make_shared<tw::WorkspaceFake>();
        // The fixture keeps its own reference, through which tests set applications and read
        // launches.
        tw::Workspace::setShared(workspace);
        tw::test::TreeBuilder tree(env().base());
        first = tree.file(QStringLiteral("a.txt"), "a");
        second = tree.file(QStringLiteral("b.txt"), "b");
        controller.setDataSource(&source);
        menu.setController(&controller);
    }
    void TearDown() override
    {
        // The shared workspace is global; left in place, the fake would leak into later tests.
        tw::Workspace::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }
    // Enabled state of reveal, open and open-with after validation.
    std::tuple<bool, bool, bool> validate()
    {
        return {controller.validateMenuItem(menu.revealAction()), controller.validateMenuItem(menu.openAction()),
                controller.validateMenuItem(menu.openWithAction())};
    }

    std::shared_ptr<tw::WorkspaceFake> workspace;
    QString first, second;
    Paths source;
    OPXTableMenuController controller;
    OPXTableMenu menu;
};

TEST_F(TableMenuControllerTest, EnablesCommandsFromThePathsOfTheRows)
{
    // Applications can be registered for a suffix, as here, or for one full path, as the later
    // tests do.
    workspace->setApplications(QStringLiteral(".txt"), {QStringLiteral("/apps/editor.desktop")});
    using T = std::tuple<bool, bool, bool>;
    source.paths = {};
    EXPECT_EQ(validate(), T(false, false, false));

    source.paths = {first, second};
    EXPECT_EQ(validate(), T(true, true, true));

    // Only the first path gone: Open goes, Reveal stays for the other.
    QFile::remove(first);
    // Open acts on the first path, so it goes with that file. Open With stays enabled because
    // applications are still registered for the suffix.
    EXPECT_EQ(validate(), T(true, false, true));
    QFile::remove(second);
    EXPECT_EQ(std::get<0>(validate()), false);
    EXPECT_EQ(std::get<1>(validate()), false);

    // Applications for nothing: Open With is disabled.
    workspace->setApplications(QStringLiteral(".txt"), {});
    EXPECT_FALSE(controller.validateMenuItem(menu.openWithAction()));
    EXPECT_EQ(menu.revealAction()->text(), QStringLiteral("Reveal in Finder"));
}

TEST_F(TableMenuControllerTest, CommandsActOnTheFirstPathExceptReveal)
{
    workspace->setApplications(QStringLiteral(".txt"), {QStringLiteral("/apps/editor.desktop")});
    source.paths = {first, second};
    // Validation runs before the triggers, as it would when a menu opens; the Open With submenu
    // must exist by the time it is used below.
    controller.validateMenuItem(menu.openWithAction());
    menu.revealAction()->trigger();
    menu.openAction()->trigger();
    ASSERT_TRUE(menu.openWithAction()->menu());
    menu.openWithAction()->menu()->actions().first()->trigger();

    const auto launches = workspace->launches();
    // Stops on a wrong count, since the entries are indexed next. They stand in the order the
    // actions were triggered.
    ASSERT_EQ(launches.size(), 3);
    EXPECT_EQ(launches[0].kind, tw::WorkspaceFake::Launch::Reveal);
    EXPECT_EQ(launches[0].paths, (QStringList{first, second}));
    EXPECT_EQ(launches[1].kind, tw::WorkspaceFake::Launch::Open);
    EXPECT_EQ(launches[1].paths, QStringList{first});
    EXPECT_EQ(launches[2].kind, tw::WorkspaceFake::Launch::OpenWith);
    EXPECT_EQ(launches[2].paths, QStringList{first});
    EXPECT_EQ(launches[2].application, QStringLiteral("/apps/editor.desktop"));
}

TEST_F(TableMenuControllerTest, ArrangesApplicationsDefaultFirstNamesakesOnce)
{
    // b and b2 are different files that share the display name Beta, which makes them namesakes.
    const QString a = QStringLiteral("/apps/a.desktop"), b = QStringLiteral("/apps/b.desktop"),
                  b2 = QStringLiteral("/other/b.desktop"), c = QStringLiteral("/apps/c.desktop");
    workspace->setApplicationName(a, QStringLiteral("Alpha"));
    workspace->setApplicationName(b, QStringLiteral("Beta"));
    workspace->setApplicationName(b2, QStringLiteral("Beta"));
    workspace->setApplicationName(c, QStringLiteral("Gamma"));

    // A listed default moves to the front and the others keep their order, so {a, b, c} with
    // default c gives {c, a, b}. With an empty list the default stands alone. A default missing
    // from a filled list is not added.
    struct Row {
        QStringList applications;
        QString defaultApplication;
        QStringList arranged;
    } rows[] = {
        {{a, b, c}, c, {c, a, b}},
        // The default is the second namesake: dropped with the name.
        {{a, b, b2}, b2, {a, b}},
        {{}, c, {c}},
        {{}, QString(), {}},
        {{a, b}, QStringLiteral("/apps/unknown.desktop"), {a, b}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arranged.join(QLatin1Char(',')).toStdString());
        workspace->setApplications(first, row.applications);
        workspace->setDefaultApplication(first, row.defaultApplication);
        EXPECT_EQ(controller.arrangedApplicationsForPath(first), row.arranged);
    }
    EXPECT_TRUE(controller.arrangedApplicationsForPath(QString()).isEmpty());
    // An application without a registered name is shown by its file name.
    EXPECT_EQ(controller.nameForApplication(QStringLiteral("/apps/nameless.desktop")), QStringLiteral("nameless.desktop"));
}

TEST_F(TableMenuControllerTest, SubmenuSeparatesTheDefaultOnlyWhenThereAreOthers)
{
    source.paths = {first};
    // submenu() is called without validation here, so the controller is made to fetch the paths
    // first.
    controller.getPaths();
    workspace->setApplications(first, {});
    workspace->setDefaultApplication(first, QStringLiteral("/apps/only.desktop"));
    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> single(controller.submenu());
    EXPECT_EQ(single->actions().size(), 1);

    workspace->setApplications(first, {QStringLiteral("/apps/x.desktop"), QStringLiteral("/apps/only.desktop")});
    std::unique_ptr<QMenu> several(controller.submenu());
    // The three actions are the default, the separator and x. The default was listed second but
    // comes first, and it is not repeated below the separator.
    ASSERT_EQ(several->actions().size(), 3);
    EXPECT_EQ(several->actions()[0]->text(), QStringLiteral("only.desktop"));
    EXPECT_TRUE(several->actions()[1]->isSeparator());
}

} // namespace
