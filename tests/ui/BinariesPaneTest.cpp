// The universal-binary folders pane: its folder list, the chooser's
// validation, removal with the next row selected, and its place in the
// preferences facade.

#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXSearchFoldersList.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinariesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/QVBinariesCutterPreferencesPane.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QPushButton>
#include <QTableWidget>
#include <QUuid>

namespace {

// Each test gets its own defaults store, named with a fresh UUID, and a facade built on it, so a
// folder list stored by one test can't show up in another.
class BinariesPaneTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first and the base tear-down last, so the stores and the facade
        // live entirely inside the temporary environment.
        TempEnvironmentTest::SetUp();
        defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.binariespane.") +
                                                      QUuid::createUuid().toString(QUuid::Id128));
        facade = std::make_unique<QVPellamyPreferencesController>(*defaults);
        // The presenter is set for the class, not for one view. Message and reason are joined with
        // '|' so that a single string comparison checks both.
        OPXSearchFoldersView::setErrorPresenter([this](QWidget *, const QString &message, const QString &reason) {
            errors.append(message + QLatin1Char('|') + reason);
        });
    }
    void TearDown() override
    {
        // Both hooks are static and outlive the fixture, and the presenter captures this, so they
        // are emptied before the fixture goes. The facade is then released ahead of the defaults
        // it was built on.
        OPXSearchFoldersView::setFolderChooser({});
        OPXSearchFoldersView::setErrorPresenter({});
        facade.reset();
        defaults.reset();
        TempEnvironmentTest::TearDown();
    }

    // Builds a pane the way the preferences do, with a new controller over the test's defaults.
    // Passing the facade lets the tests check that the pane's controller is found there.
    std::unique_ptr<QVBinariesCutterPreferencesPane> makePane()
    {
        return std::make_unique<QVBinariesCutterPreferencesPane>(new QVBinariesCutterPreferencesController(*defaults),
                                                                 facade.get());
    }
    // Replaces the folder panel with one that answers at once, so a click on the add button runs
    // to its end before click() returns. The path is captured by value because the chooser stays
    // installed after this call.
    void choose(const QString &path)
    {
        OPXSearchFoldersView::setFolderChooser(
            [path](QWidget *, std::function<void(const QString &)> chosen) { chosen(path); });
    }
    // Reads the archived list straight from the defaults, not through a pane, so the tests see
    // what was really stored.
    QStringList stored()
    {
        return tw::KeyedUnarchiver::unarchiveObject(defaults->dataForKey(QStringLiteral("ListOfFoldersForSearchBinaries")))
            .toStringList();
    }

    // Declared before the facade, which is built on it, so member destruction would also take the
    // facade first.
    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<QVPellamyPreferencesController> facade;
    // One "message|reason" entry for each error presented.
    QStringList errors;
};

TEST_F(BinariesPaneTest, FoldersAreChosenValidatedAndRemoved)
{
    const QString applications = tw::rootPath(QStringLiteral("/Applications"));
    tw::test::TreeBuilder(applications).dir(QStringLiteral("."));
    auto pane = makePane();
    OPXSearchFoldersView *view = pane->foldersView();
    // Nothing is stored in the fresh defaults, so the pane starts with the Applications folder as
    // its default list.
    EXPECT_EQ(view->folders(), QStringList{applications});
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), pane->controller());

    // A link is refused with the panel's error; nothing changes.
    tw::test::TreeBuilder tree(env().base());
    choose(tree.symlink(QStringLiteral("link"), env().home()));
    view->addButton()->click();
    EXPECT_EQ(errors, QStringList{QStringLiteral("Please select a disk that is located on your local hard drive.|"
                                                 "The disk you have selected is not available")});
    EXPECT_EQ(view->folders(), QStringList{applications});

    // Choosing a listed folder changes nothing but stores the list.
    pane->folderChosen(applications);
    // validateFolder returns an error when it refuses a folder. The checks below need real folders
    // to be accepted, which depends on where the temporary folder lies, so the test is skipped
    // there instead of failing.
    if (OPXSearchFoldersList::validateFolder(applications))
        GTEST_SKIP() << "the temporary folder is not on a local disk file system";
    EXPECT_EQ(stored(), QStringList{applications});
    // This is the folder the link pointed to. Chosen directly it is accepted, so the refusal above
    // was due to the link.
    choose(env().home());
    view->addButton()->click();
    EXPECT_EQ(view->folders(), (QStringList{applications, env().home()}));
    EXPECT_EQ(stored(), (QStringList{applications, env().home()}));

    view->selectRow(0);
    EXPECT_TRUE(view->removeButton()->isEnabled());
    // Removing row 0 moves the home folder up into row 0 and selects it, so the second click below
    // needs no new selection.
    view->removeButton()->click();
    EXPECT_EQ(view->folders(), QStringList{env().home()});
    EXPECT_EQ(view->selectedRow(), 0); // the next folder
    view->removeButton()->click();
    EXPECT_TRUE(view->folders().isEmpty());
    EXPECT_FALSE(view->removeButton()->isEnabled());

    // An emptied list stays empty after a restart.
    pane.reset();
    // Destroying the pane also takes its controller out of the facade.
    EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), nullptr);
    // A stored empty list must be told apart from no stored list, which would bring the
    // Applications folder back.
    EXPECT_TRUE(makePane()->foldersView()->folders().isEmpty());
}

TEST_F(BinariesPaneTest, TheWindowHostsThePaneAndTheFacadeSavesIt)
{
    {
        // The inner scope ends the window's life, and the pane's with it, before the facade is
        // asked again.
        QVPellamyPreferencesWindow window;
        auto *pane = QVBinariesCutterPreferencesPane::install(&window, facade.get());
        EXPECT_EQ(window.paneView(QVBinariesCutterPreferencesPane::identifier()), pane);
        EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), pane->controller());
    }
    EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), nullptr);

    auto pane = makePane();
    // Opening a pane shows the default list but writes nothing. The key appears only once the
    // facade saves.
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("ListOfFoldersForSearchBinaries")).isValid());
    facade->saveSettings();
    EXPECT_EQ(stored(), QStringList{tw::rootPath(QStringLiteral("/Applications"))});
}

} // namespace
