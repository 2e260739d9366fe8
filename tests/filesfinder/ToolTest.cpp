// The Files Finder tool's shell: start-up state, the outline, preset
// selection and the editor's predicate, offscreen.
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/HowTo/OPXFilesFinderHowToDataSource.h"
#include "Classes/Plugins/FilesFinder/ui/OPXHowToFilesFinderView.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/KZPPathController.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QValidator>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>

namespace {

// Drives the Files Finder tool through its public calls and widgets and checks what its models,
// labels and buttons then report. Every test gets a new tool inside a temporary home, built in the
// order initialize, load view, resize, and dropped before that home goes. Presets are reached by
// their place in the outline, and selecting one decides which page is shown and where later edits,
// limits and folder choices land. No scan is run: results are appended to a preset by hand and its
// scanned flag is set before it is selected. Posts of the summary notification are counted from
// before the tool exists.
class ToolTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // Registered before the tool is built, so that a post made while it starts up is counted
        // as well; StartUpState relies on this when it expects 1.
        tw::NotificationCenter::defaultCenter().addObserver(&owner, kOPXStatusScreenApplicationsSummaryChangedNotification,
                                                            nullptr, [this](const tw::Notification &) { ++summaryPosts; });
        tool = std::make_unique<QVFilesFinderPlugin>();
        tool->initialize();
        tool->loadViewIfNeeded();
        tool->resize(900, 600);
    }
    void TearDown() override
    {
        // The tool goes first, so its destructor still runs inside the temporary environment.
        tool.reset();
        TempEnvironmentTest::TearDown();
    }

    // Top-level rows are the groups: 0 Video, 1 Audio, 2 Other, 3 Custom Presets.
    QModelIndex groupIndex(int row) const { return tool->outlineModel()->index(row, 0); }
    // Looks the preset up by position at the moment of the call, so the same numbers can mean
    // another preset once rows are added or removed. Tests that change the list keep the returned
    // pointer instead. For example, preset(0, 2) is the third Video preset and preset(3, 0) the
    // first custom one.
    QVFilesFinderModel::PresetPtr preset(int group, int row) const
    {
        return tool->outlineModel()->presetForIndex(tool->outlineModel()->index(row, 0, groupIndex(group)));
    }

    QObject owner;
    int summaryPosts = 0;
    std::unique_ptr<QVFilesFinderPlugin> tool;
};

TEST_F(ToolTest, StartUpState)
{
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Start Scan"));
    EXPECT_FALSE(tool->scanButton()->isEnabled());
    EXPECT_FALSE(tool->removeButton()->isEnabled());
    EXPECT_EQ(summaryPosts, 1);
    EXPECT_EQ(tool->screenName(), QStringLiteral("FilesFinderMain"));
    // 13 is the number custom presets carry. The numbers just past it and below zero must give an
    // empty name rather than fail.
    EXPECT_EQ(QVFilesFinderPlugin::filesFinderScreenNameForSubcategory(13), QStringLiteral("FilesFinderCustom"));
    EXPECT_EQ(QVFilesFinderPlugin::filesFinderScreenNameForSubcategory(14), QString());
    EXPECT_EQ(QVFilesFinderPlugin::filesFinderScreenNameForSubcategory(-1), QString());

    // Groups in a fixed order; the flags' later changes run the observers.
    QStringList groups;
    for (int row = 0; row < tool->outlineModel()->rowCount(); ++row)
        groups.append(tool->outlineModel()->data(groupIndex(row)).toString());
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Video"), QStringLiteral("Audio"), QStringLiteral("Other"),
                                   QStringLiteral("Custom Presets")}));
    // Setting the flag is enough to run the observers, so the button goes from "Start Scan" to
    // "Stop" to "Rescan" without any scan.
    tool->setScanning(true);
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Stop"));
    tool->setScanning(false);
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Rescan"));
    tool->setRemoving(false); // a repeat runs nothing
    EXPECT_EQ(summaryPosts, 1);
    // Going to true and back to false adds one post in all, taking the count from 1 to 2.
    tool->setRemoving(true);
    EXPECT_FALSE(tool->scanButton()->isEnabled());
    tool->setRemoving(false);
    EXPECT_EQ(summaryPosts, 2);
}

TEST_F(ToolTest, SelectingPresets)
{
    // A built-in preset shows its steps and description.
    tool->selectPreset(preset(0, 0));
    EXPECT_EQ(tool->selectedFilesFinderCategory(), preset(0, 0));
    EXPECT_EQ(tool->tabViewItemForFiles()->currentWidget(), tool->notCustomPresetsView());
    EXPECT_EQ(tool->notCustomPresetsView()->howToDataSource()->rowCount(), 3);
    EXPECT_FALSE(tool->notCustomPresetsView()->filterDescriptionLabel()->text().isEmpty());
    EXPECT_TRUE(tool->scanButton()->isEnabled());
    EXPECT_FALSE(tool->removeButton()->isEnabled());
    EXPECT_EQ(tool->screenName(), QStringLiteral("FilesFinderOldMovies"));
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Start Scan"));

    // A custom preset shows the editor and its limit.
    const auto custom = preset(3, 0);
    // Set before the preset is selected, because selecting it is what copies the limit into the
    // text field.
    custom->filesCountLimitOfSearch = 250;
    tool->selectPreset(custom);
    EXPECT_EQ(tool->tabViewItemForFiles()->currentWidget(), tool->customPresetsView());
    EXPECT_EQ(tool->limitTextField()->text(), QStringLiteral("250"));
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    // The predicate is read back from the editor's rows, so this also checks that loading a preset
    // loses nothing on the way.
    EXPECT_EQ(tool->predicateEditor()->predicate(), custom->searchPredicate());

    // A scanned preset shows its results, largest first, and "Rescan".
    const auto allMovies = preset(0, 1);
    const QString small = env().homePath(QStringLiteral("small.mov"));
    const QString big = env().homePath(QStringLiteral("big.mov"));
    // Only these two files are created. Selecting a scanned preset drops results whose file is not
    // on disk.
    for (const QString &path : {small, big}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The sizes are set on the items and have nothing to do with the empty files on disk. The
    // smaller one is appended first, so finding the big one at row 0 proves a sort. The missing
    // file has the largest size, 5000, and would take row 0 if it were kept.
    for (const auto &[path, size] : QList<std::pair<QString, quint64>>{{small, 10}, {big, 900},
                                                                      {env().homePath(QStringLiteral("gone.mov")), 5000}}) {
        auto item = OPXFilesFinderItem::item();
        item->setURL(QUrl::fromLocalFile(path));
        item->setSize(size);
        allMovies->files.append(item);
    }
    // This flag makes the selection open the results page and name the button "Rescan"; it has to
    // be set before selectPreset.
    allMovies->wasScaned = true;
    tool->selectPreset(allMovies);
    EXPECT_EQ(tool->tabViewItemForFiles()->currentWidget(), tool->scanView());
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Rescan"));
    ASSERT_EQ(tool->arrayController()->rowCount(), 2); // the missing file was dropped
    EXPECT_EQ(tool->arrayController()->itemAt(0)->path(), big);
    // The missing file leaves the preset's own list too, not just the table: 3 items become 2.
    EXPECT_EQ(allMovies->files.size(), 2);
}

TEST_F(ToolTest, OutlineRows)
{
    QVFilesFinderOutlineModel *outline = tool->outlineModel();
    EXPECT_FALSE(outline->flags(groupIndex(0)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(outline->flags(outline->index(0, 0, groupIndex(0))) & Qt::ItemIsEditable);
    const QModelIndex customRow = outline->index(0, 0, groupIndex(3));
    EXPECT_TRUE(outline->flags(customRow) & Qt::ItemIsEditable);
    // Renames go through the preset names formatter.
    for (const auto &[name, taken] : QList<std::pair<QString, bool>>{
             {QStringLiteral("Mine"), true}, {QString(), false}, {QStringLiteral("   "), false},
             {QStringLiteral("Big/small"), false}, {QStringLiteral("My films 2"), true}}) {
        SCOPED_TRACE(name.toStdString());
        // Read anew on each pass, since an accepted name becomes the one a later refusal must
        // keep. After "Mine" is taken, "Big/small" returns false and the name is still "Mine".
        const QString before = preset(3, 0)->name;
        EXPECT_EQ(outline->setData(customRow, name), taken);
        EXPECT_EQ(preset(3, 0)->name, taken ? name : before);
    }
    EXPECT_FALSE(outline->setData(outline->index(0, 0, groupIndex(0)), QStringLiteral("Nope")));
    // The name field refuses what the formatter refuses, as it is typed.
    tool->show();
    // The custom row sits under a group, which has to be expanded before an editor can open on it.
    tool->outlineView()->expandAll();
    tool->outlineView()->edit(customRow);
    // The inline editor is created as a descendant of the view, so a recursive search finds it.
    auto *field = tool->outlineView()->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->validator(), nullptr);
    for (const auto &[text, valid] : QList<std::pair<QString, bool>>{
             {QString(), false}, {QStringLiteral("  "), false}, {QStringLiteral("a-b"), false}, {QStringLiteral("Ab 1"), true}}) {
        // validate() takes its text and cursor by reference and may change them, hence the local
        // copies. An Intermediate result counts as refused here, because only Acceptable compares
        // equal.
        QString input = text;
        int at = 0;
        EXPECT_EQ(field->validator()->validate(input, at) == QValidator::Acceptable, valid) << text.toStdString();
    }

    // An empty name is shown as the name of a new custom preset.
    preset(3, 0)->name.clear();
    EXPECT_EQ(outline->data(customRow).toString(), QStringLiteral("Custom Preset"));

    // A click on a group row toggles it and selects nothing.
    tool->show();
    QTreeView *view = tool->outlineView();
    // Undoes the expandAll above, so the first click must expand the group and the second collapse
    // it.
    view->collapseAll();
    const QRect rect = view->visualRect(groupIndex(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_TRUE(view->isExpanded(groupIndex(1)));
    // The rectangle is asked for again because expanding the group may have changed the layout.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(groupIndex(1)).center());
    EXPECT_FALSE(view->isExpanded(groupIndex(1)));
    EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(ToolTest, LeavingAPresetStoresTheEditorsPredicate)
{
    const auto custom = preset(3, 0);
    tool->selectPreset(custom);
    tool->predicateEditor()->setObjectValue(tw::Predicate::fromFormat(QStringLiteral("file_size > 7")));
    // Kept in the form the editor gives back, which is what the preset is expected to receive when
    // another one is selected.
    const tw::Predicate edited = tool->predicateEditor()->predicate();
    tool->selectPreset(preset(0, 1));
    EXPECT_EQ(custom->searchPredicate(), edited);

    tool->selectPreset(custom);
    // One comparison makes one row, so row 0 holds the value field for the 7 loaded above.
    ASSERT_EQ(tool->predicateEditor()->numberOfRows(), 1);
    auto *field = qobject_cast<QLineEdit *>(tool->predicateEditor()->rowViews(0).valueView);
    ASSERT_NE(field, nullptr);
    // Typing in a row reaches the preset at once: the next check comes without any change of
    // selection.
    field->setText(QStringLiteral("9"));
    EXPECT_EQ(custom->searchPredicate().predicateFormat(), QStringLiteral("file_size > 9"));
    EXPECT_EQ(custom->filesFinderSubcategory, 13);
    tool->predicateEditor()->setObjectValue(tw::Predicate::fromFormat(QStringLiteral("file_size > 11")));
    // Hiding the tool is the other moment at which the editor's predicate must be in the preset,
    // here with the selection unchanged.
    tool->pluginsViewDidDisappear();
    EXPECT_EQ(custom->searchPredicate().predicateFormat(), QStringLiteral("file_size > 11"));
}

TEST_F(ToolTest, CustomPresetCommands)
{
    const auto latest = preset(0, 2); // 25 Latest Movies
    // A value set by the test, so the 40 found later on the duplicate can only have come from its
    // source.
    latest->filesCountLimitOfSearch = 40;
    tool->selectPreset(latest);

    // Adding with a built-in preset selected copies its conditions, number 13.
    tool->addCustomPreset();
    // This handle stays on the live group: presets added or removed further down show up through
    // it without fetching it again.
    auto group = tool->model().customPresetsFiles();
    // One custom preset exists at start, so adding makes two and the new one is named "Custom
    // Preset 2". It is appended, which is why last() finds it.
    ASSERT_EQ(group->childObjects.size(), 2);
    const auto added = group->childObjects.last();
    EXPECT_EQ(added->name, QStringLiteral("Custom Preset 2"));
    EXPECT_EQ(added->filesFinderSubcategory, 13);
    EXPECT_EQ(added->searchPredicate(), latest->searchPredicate());
    EXPECT_EQ(tool->selectedFilesFinderCategory(), added);
    EXPECT_EQ(added->searchPredicate(), latest->searchPredicate()); // loading it rewrote nothing

    // A duplicate keeps the source's number (and so its cut) and limit.
    tool->selectPreset(latest);
    tool->duplicate();
    const auto copy = group->childObjects.last();
    EXPECT_EQ(copy->name, QStringLiteral("25 Latest Movies copy"));
    EXPECT_EQ(copy->filesFinderSubcategory, 2);
    EXPECT_EQ(copy->filesCountLimitOfSearch, 40u);
    EXPECT_EQ(copy->searchURL, QUrl::fromLocalFile(env().home()));
    EXPECT_EQ(copy->filesFinderSubcategory, 2);
    // Editing its conditions makes it a plain custom preset.
    auto *field = qobject_cast<QLineEdit *>(tool->predicateEditor()->rowViews(2).valueView);
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("600"));
    EXPECT_EQ(copy->filesFinderSubcategory, 13);

    // The limit field; no number gives 0.
    tool->limitTextDidChange(QStringLiteral("250"));
    EXPECT_EQ(copy->filesCountLimitOfSearch, 250u);
    tool->limitTextDidChange(QStringLiteral("abc"));
    EXPECT_EQ(copy->filesCountLimitOfSearch, 0u);

    // Renaming writes the presets file.
    EXPECT_TRUE(tool->outlineModel()->setData(tool->outlineModel()->indexForPreset(copy), QStringLiteral("Long films")));
    EXPECT_TRUE(QFile::exists(KZPPathController::filesFinderPreferencesPath()));

    // Removing selects the neighbour; a built-in preset is never removed.
    tool->selectPreset(added);
    tool->removeCustomPreset();
    EXPECT_FALSE(group->childObjects.contains(added));
    EXPECT_EQ(tool->selectedFilesFinderCategory(), copy);
    tool->selectPreset(latest);
    tool->removeCustomPreset();
    EXPECT_TRUE(tool->model().videoFiles()->childObjects.contains(latest));
    EXPECT_EQ(group->childObjects.size(), 2);
}

TEST_F(ToolTest, ChangeFolder)
{
    const QString folder = env().homePath(QStringLiteral("Movies"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The link points at a folder that is accepted under its own path, so its refusal below is due
    // to the link itself.
    ASSERT_TRUE(QFile::link(folder, env().homePath(QStringLiteral("link"))));
    // The home lies on a local disk, whatever file system the test run's
    // temporary folder is on.
    const QString home = QFileInfo(env().home()).canonicalFilePath();
    tw::test::TreeBuilder fixture(env().base() + QStringLiteral("/machine"));
    // arg() fills both %1 places with the home. A path belongs to the deepest mount point above
    // it: Movies falls under the home's ext4 disk, while Shared falls under its own nfs4 mount.
    fixture.file(QStringLiteral("proc/self/mountinfo"),
                 QStringLiteral("20 1 0:30 / / rw - tmpfs tmpfs rw\n"
                                "30 20 8:2 / %1 rw - ext4 /dev/sda2 rw\n"
                                "31 30 0:50 / %1/Shared rw - nfs4 server:/export rw\n").arg(home).toUtf8());
    tw::HardwareRoots roots;
    roots.proc = fixture.path(QStringLiteral("proc"));
    tw::HardwareRoots::setCurrent(roots);
    // Placed right after the roots are swapped, so they are restored even when a failed ASSERT
    // leaves the test early.
    const auto restoreRoots = qScopeGuard([] { tw::HardwareRoots::reset(); });
    // A mount table writes a space in a path as an escape, so a home with a space would not match
    // the plain text put in above.
    ASSERT_FALSE(home.contains(QLatin1Char(' ')));
    // Shows that the made-up mount table is in effect; without it, the refusals below could pass
    // for the wrong reason.
    ASSERT_TRUE(lun_isFolderAndLocatedOnMacHDD(folder));
    // A folder on a network share is refused.
    ASSERT_TRUE(QDir().mkpath(env().homePath(QStringLiteral("Shared"))));
    EXPECT_TRUE(QVFilesFinderPlugin::validateSearchFolder(env().homePath(QStringLiteral("Shared"))).has_value());
    EXPECT_FALSE(QVFilesFinderPlugin::validateSearchFolder(folder).has_value());
    const tw::OptionalError refused = QVFilesFinderPlugin::validateSearchFolder(env().homePath(QStringLiteral("link")));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->domain, QStringLiteral("OPXErrorDomain"));
    EXPECT_EQ(refused->code, 101);
    EXPECT_TRUE(QVFilesFinderPlugin::validateSearchFolder(env().homePath(QStringLiteral("missing"))).has_value());

    QUrl answer;
    QUrl started;
    // Stands in for the folder dialog: it records the folder it was opened at and answers at once,
    // so each changeFolder() below has finished when it returns. Both variables are captured by
    // reference, so setting answer before a call decides its outcome.
    tool->setFolderPicker([&](const QUrl &start, std::function<void(const QUrl &)> done) {
        started = start;
        done(answer);
    });
    QSignalSpy chosen(tool.get(), &QVFilesFinderPlugin::searchFolderChosen);
    const auto custom = preset(3, 0);
    tool->selectPreset(custom);

    answer = QUrl(); // Cancel
    tool->changeFolder();
    EXPECT_EQ(started, QUrl::fromLocalFile(env().home()));
    EXPECT_EQ(chosen.count(), 0);

    // Refusing a folder raises an alert, so its answer must be queued before the call. The empty
    // queue afterwards proves the alert was shown and took it.
    OPXAlertPresenter::pushNextAnswer(1000);
    answer = QUrl::fromLocalFile(env().homePath(QStringLiteral("link")));
    tool->changeFolder();
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(OPXAlertPresenter::queuedAnswerCount(), 0);
    EXPECT_EQ(custom->searchURL, QUrl::fromLocalFile(env().home()));

    answer = QUrl::fromLocalFile(folder);
    tool->changeFolder();
    // The cancelled and the refused choice emitted nothing, so this is the first signal.
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(custom->searchURL, answer);
    OPXAlertPresenter::clearAnswers();
}

} // namespace

#include "core/ui/Controls/OPXThreeStatePopup.h"

namespace {

// Follows the check states through the filter. The pop-up and the remove button reflect the shown
// rows alone, while the checks themselves live on the preset's items and survive a change of
// filter.
TEST_F(ToolTest, ResultListChecksAndFilter)
{
    const auto allMovies = preset(0, 1);
    // Listed largest first, the order the table uses, so list positions and unfiltered rows agree:
    // files.at(2) is work.mov.
    for (const auto &[name, size, checked] : QList<std::tuple<QString, quint64, bool>>{
             {QStringLiteral("Holiday.mov"), 300, true},
             {QStringLiteral("Caf\u00e9 night.mov"), 200, false},
             {QStringLiteral("work.mov"), 100, false}}) {
        const QString path = env().homePath(name);
        // The file has to exist, or selecting the preset would drop its result.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto item = OPXFilesFinderItem::item();
        item->setURL(QUrl::fromLocalFile(path));
        item->setName(name);
        item->setSize(size);
        item->setCheckState(checked ? 1 : 0);
        allMovies->files.append(item);
    }
    allMovies->wasScaned = true;
    tool->selectPreset(allMovies);
    OPXThreeStatePopup *popUp = tool->popupSegmentedControl();
    // One of three shown results is checked, which is neither all nor none.
    EXPECT_EQ(popUp->state(), OPXThreeStatePopup::Mixed);
    EXPECT_TRUE(popUp->isEnabled());

    // The filter ignores case and diacritics; hidden checked results stay.
    tool->searchTextField()->setText(QStringLiteral("CAFE"));
    ASSERT_EQ(tool->arrayController()->rowCount(), 1);
    // Holiday.mov is still checked but hidden, so the one shown row, unchecked, decides the state.
    EXPECT_EQ(popUp->state(), OPXThreeStatePopup::Off);
    EXPECT_FALSE(tool->scanViewRemoveButton()->isEnabled());
    tool->arrayController()->setData(tool->arrayController()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(popUp->state(), OPXThreeStatePopup::On);
    EXPECT_TRUE(tool->scanViewRemoveButton()->isEnabled());

    // isHidden() reads the widget's own flag, which works although this test never shows the tool;
    // isVisible() would be false for every child.
    EXPECT_TRUE(tool->emptyResultsLabel()->isHidden());
    tool->searchTextField()->setText(QStringLiteral("nothing like it"));
    // Nothing left to show: a message instead of an empty table.
    EXPECT_FALSE(tool->emptyResultsLabel()->isHidden());
    EXPECT_EQ(tool->emptyResultsLabel()->text(), QStringLiteral("No files match the search text"));
    EXPECT_TRUE(tool->scanViewTableView()->isHidden());
    EXPECT_EQ(popUp->state(), OPXThreeStatePopup::Off);
    EXPECT_FALSE(popUp->isEnabled());
    EXPECT_FALSE(tool->scanViewRemoveButton()->isEnabled());

    // "None" from the pop-up unchecks only the shown results.
    tool->searchTextField()->setText(QStringLiteral("work"));
    popUp->setState(OPXThreeStatePopup::On);
    // Applies the pop-up's state to the shown rows. With On set and the filter at "work", that
    // checks work.mov.
    tool->checkUncheck();
    EXPECT_EQ(allMovies->files.at(2)->checkState(), 1);
    tool->searchTextField()->clear();
    EXPECT_TRUE(tool->emptyResultsLabel()->isHidden());
    EXPECT_FALSE(tool->scanViewTableView()->isHidden());
    // All three are checked by now, each in its own way: Holiday.mov from the start, the second
    // through the model and work.mov through the pop-up. Their sizes give 300 + 200 + 100 = 600.
    EXPECT_EQ(tool->filteredObjectsWithSelectionState(1).size(), 3);
    EXPECT_EQ(tool->arrayController()->totalSize(), 600u);
}

} // namespace
