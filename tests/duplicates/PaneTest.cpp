// The Duplicates preferences pane and its sheet, offscreen.
#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "Classes/Plugins/Duplicates/ui/QVAddFolderNameForIgnoreController.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>

namespace {

// The pane, its controller and the facade work on the same tw::UserDefaults, so what a test types
// into the pane can be read back through the facade. The folder dialog and the error message are
// replaced by functions the test sets.
class DuplicatesPane : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // A new name for each test, so that no stored value from another one changes the defaults
        // checked here.
        defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.duplicates.pane.") +
                                                      QUuid::createUuid().toString(QUuid::Id128));
        facade = std::make_unique<QVPellamyPreferencesController>(*defaults);
        pane = std::make_unique<QVDuplicatesPreferencesPane>(new QVDuplicatesPreferencesController(*defaults),
                                                             facade.get());
    }
    void TearDown() override
    {
        // These hooks are static and outlive the fixture, while the functions a test sets may
        // capture it, so they are cleared before it goes.
        OPXSearchFoldersView::setFolderChooser({});
        OPXSearchFoldersView::setErrorPresenter({});
        // pane was given a pointer to facade, and both were built on defaults, so they go in the
        // reverse of the order they were made.
        pane.reset();
        facade.reset();
        defaults.reset();
        TempEnvironmentTest::TearDown();
    }
    // Adds through the sheet: types `text` (or picks `folder`) and presses OK.
    void add(const QString &text)
    {
        pane->addFolderForSearchLocalizableStrings();
        auto *sheet = pane->addFolderNameForIgnoreController();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->folderNameForIgnoreTextField()->text().isEmpty());
        sheet->folderNameForIgnoreTextField()->setText(text);
        sheet->okayButton()->click();
    }

    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<QVPellamyPreferencesController> facade;
    std::unique_ptr<QVDuplicatesPreferencesPane> pane;
};

} // namespace

TEST_F(DuplicatesPane, ShowsTheRecordAndStoresFieldAndUnitChanges)
{
    EXPECT_EQ(facade->duplicatesPreferencesController(), pane->controller());
    EXPECT_EQ(pane->fileSizeTextField()->text(), QStringLiteral("1000"));
    EXPECT_EQ(pane->fileSizeUnitPopUpButton()->count(), 5);
    EXPECT_EQ(pane->fileSizeUnitPopUpButton()->currentIndex(), 0);

    // The unit's index is the power of 1000: 5 at index 2 is 5 x 1000 x 1000 = 5'000'000, and at
    // index 1 it is 5'000. Keys are typed because setText() does not emit textEdited().
    pane->fileSizeUnitPopUpButton()->setCurrentIndex(2);
    pane->fileSizeTextField()->setText(QString());
    QTest::keyClicks(pane->fileSizeTextField(), QStringLiteral("5"));
    EXPECT_EQ(facade->duplicatesPreferencesData()->minFileSizeInBytes(), 5'000'000);
    pane->fileSizeUnitPopUpButton()->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt sends for a user's choice, so the test
    // emits it.
    emit pane->fileSizeUnitPopUpButton()->activated(1);
    EXPECT_EQ(facade->duplicatesPreferencesData()->minFileSizeInBytes(), 5'000);

    pane->fileSizeTextField()->setText(QString());
    emit pane->fileSizeTextField()->editingFinished();
    EXPECT_EQ(pane->fileSizeTextField()->text(), QStringLiteral("0"));
    EXPECT_EQ(facade->duplicatesPreferencesData()->minFileSizeInBytes(), 0);

    pane.reset();
    // The facade must not keep a pointer to a controller whose pane is gone.
    EXPECT_EQ(facade->duplicatesPreferencesController(), nullptr);
}

TEST_F(DuplicatesPane, SheetAddsWhatIsTypedOrPickedAndRemovalSelectsTheNextRow)
{
    add(QStringLiteral("node_modules"));
    add(QString()); // OK with nothing typed adds nothing
    // Answers at once with the home folder, so no dialog opens. The pick only fills the field; OK
    // adds it.
    OPXSearchFoldersView::setFolderChooser([this](QWidget *, std::function<void(const QString &)> chosen) {
        chosen(env().home());
    });
    pane->addFolderForSearchLocalizableStrings();
    pane->addFolderNameForIgnoreController()->openPanelButton()->click();
    EXPECT_EQ(pane->addFolderNameForIgnoreController()->folderNameForIgnoreTextField()->text(), env().home());
    pane->addFolderNameForIgnoreController()->okayButton()->click();

    QStringList refused;
    OPXSearchFoldersView::setErrorPresenter(
        [&refused](QWidget *, const QString &message, const QString &) { refused.append(message); });
    OPXSearchFoldersView::setFolderChooser([this](QWidget *, std::function<void(const QString &)> chosen) {
        chosen(env().home() + QStringLiteral("/missing"));
    });
    pane->addFolderForSearchLocalizableStrings();
    // Typed first to show that picking a folder that does not exist is refused with one message
    // and leaves the field as it was.
    pane->addFolderNameForIgnoreController()->folderNameForIgnoreTextField()->setText(QStringLiteral("kept"));
    pane->addFolderNameForIgnoreController()->openPanelButton()->click();
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(pane->addFolderNameForIgnoreController()->folderNameForIgnoreTextField()->text(), QStringLiteral("kept"));
    pane->addFolderNameForIgnoreController()->cancelButton()->click();

    // Three entries are there from the start, then come the two added, in order; the empty,
    // missing and cancelled ones leave no trace.
    const QStringList expected{QStringLiteral(".DS_Store"), QStringLiteral("/System"), QStringLiteral("/Library"),
                               QStringLiteral("node_modules"), env().home()};
    EXPECT_EQ(pane->listView()->folders(), expected);
    EXPECT_EQ(pane->controller()->ignoreList(), expected);

    // Row 3 is node_modules. Once it is gone, the home folder moves up to row 3 and is selected;
    // with that gone too, no row follows and the selection is -1. Of 5 entries 3 remain.
    pane->listView()->selectRow(3);
    pane->removeFolderForSearchLocalizableStrings();
    EXPECT_EQ(pane->listView()->selectedRow(), 3);
    pane->removeFolderForSearchLocalizableStrings();
    EXPECT_EQ(pane->listView()->selectedRow(), -1);
    EXPECT_FALSE(pane->listView()->removeButton()->isEnabled());
    EXPECT_EQ(pane->controller()->ignoreList().size(), 3);
}
