// The Files Finder tool's scans over a temporary home (real metadata query),
// its acceptance rules, and the removal of checked results with fake removal
// requests.
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXRemovalRequests.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Metadata/MetadataQuery.h"
#include "core/KZPPathController.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QSet>
#include <QTableView>
#include <QTreeView>

namespace {

using Preset = QVFilesFinderModel::PresetPtr;

// Drives the real tool without showing it. preset() picks an entry of the tree, and scan() selects
// it, runs it and reads the results from the preset itself, where the tool leaves them.
class ScanTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base comes first: it sets up the temporary home that the tree builder and the tool
        // then use.
        TempEnvironmentTest::SetUp();
        LUNProgress::currentProgress();
        home = std::make_unique<tw::test::TreeBuilder>(env().home());
        tool = std::make_unique<QVFilesFinderPlugin>();
        tool->initialize();
        tool->loadViewIfNeeded();
        tool->resize(900, 600);
    }
    void TearDown() override
    {
        // The tool goes before the environment, so it is not left running over a home that has
        // been taken down.
        tool.reset();
        TempEnvironmentTest::TearDown();
    }

    // Group 0 is the video group and group 3 the custom one. The pointer is the tree's own preset,
    // so changes made to it reach the tool.
    Preset preset(int group, int row) const
    {
        const QModelIndex parent = tool->outlineModel()->index(group, 0);
        return tool->outlineModel()->presetForIndex(tool->outlineModel()->index(row, 0, parent));
    }
    // Scans the preset and answers its results, relative to the home, sorted.
    QStringList scan(const Preset &preset)
    {
        tool->selectPreset(preset);
        // The spy is set up before the start, so a scan that ends within startScanAction() is
        // still counted.
        QSignalSpy finished(tool.get(), &QVFilesFinderPlugin::scanFinished);
        tool->startScanAction();
        // wait() looks for a further signal, so it is called only if none has come yet; otherwise
        // a quick scan would sit out the 20 seconds.
        EXPECT_TRUE(finished.count() == 1 || finished.wait(20000));
        EXPECT_FALSE(tool->isScanning());
        QStringList found;
        for (const auto &item : preset->files)
            found.append(QDir(env().home()).relativeFilePath(item->path()));
        // Sorting makes the expected lists independent of the order in which results arrive.
        found.sort();
        return found;
    }
    // Changes the custom preset of the tree in place and does not add one, so a later call in the
    // same test overwrites the earlier conditions.
    Preset customPreset(const QString &editorText, quint64 limit = 1000)
    {
        const Preset custom = preset(3, 0);
        custom->setSearchPredicate(tw::Predicate::fromFormat(editorText));
        custom->filesCountLimitOfSearch = limit;
        return custom;
    }

    std::unique_ptr<tw::test::TreeBuilder> home;
    std::unique_ptr<QVFilesFinderPlugin> tool;
};

TEST_F(ScanTest, BuiltInAndCustomPresetsFindWhatTheyShould)
{
    // The file has a size of 600 MB without its data being written, which puts it above the
    // 500000000 bytes that the preset asks for.
    home->sparseFile(QStringLiteral("Movies/long film.mp4"), 600'000'000);
    home->file(QStringLiteral("Movies/short.mp4"), "short");
    home->file(QStringLiteral("Docs/a.txt"), "a");
    home->file(QStringLiteral("Docs/b.md"), "b");
    home->file(QStringLiteral("notes.txt"), "notes");
    // Matches the txt condition further down but lies in a hidden folder, and it must not show up
    // among the results.
    home->file(QStringLiteral(".cache/c.txt"), "hidden");
    home->file(QStringLiteral("Tools.app/Contents/Info.plist"), "<plist/>");
    // Becomes the running bundle later in this test, and must then drop out of a search for app
    // packages.
    home->file(QStringLiteral("Apps/Tidewell Copy.app/Contents/Info.plist"), "<plist/>");
    home->dir(QStringLiteral("Library/Application Support/Tidewell/Kept.app"));

    // All Movies: larger than 500 MB.
    const Preset allMovies = preset(0, 1);
    EXPECT_EQ(scan(allMovies), QStringList{QStringLiteral("Movies/long film.mp4")});
    EXPECT_EQ(tool->totalSize(), std::optional<quint64>(600'000'000));
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(allMovies->wasScaned);
    // A finished scan also saves the presets, without any further call.
    EXPECT_TRUE(QFile::exists(KZPPathController::filesFinderPreferencesPath()));

    // Path or extension, each result once; folders are results of custom presets.
    const Preset custom = customPreset(QStringLiteral("file_path CONTAINS[cd] \"Docs\" OR file_extension ==[cd] \"txt\""));
    // Docs/a.txt meets both conditions and is listed once. Docs and b.md come in by path alone,
    // notes.txt by extension alone.
    EXPECT_EQ(scan(custom), (QStringList{QStringLiteral("Docs"), QStringLiteral("Docs/a.txt"), QStringLiteral("Docs/b.md"),
                                        QStringLiteral("notes.txt")}));
    custom->filesCountLimitOfSearch = 2;
    // Which two results are kept is left open; just the number is checked.
    EXPECT_EQ(scan(custom).size(), 2);
    // A limit of 0 means no results at all, not an unlimited search.
    custom->filesCountLimitOfSearch = 0;
    EXPECT_TRUE(scan(custom).isEmpty());

    // The running bundle and the support folder are never listed.
    tw::Bundle::setMainBundlePath(env().homePath(QStringLiteral("Apps/Tidewell Copy.app")));
    custom->filesCountLimitOfSearch = 1000;
    tool->selectPreset(allMovies); // the editor loads the new conditions on the next selection
    custom->setSearchPredicate(tw::Predicate::fromFormat(QStringLiteral("file_extension ==[cd] \"app\"")));
    const QStringList apps = scan(custom);
    // The bundle path is global, so it is put back before the check, whatever the outcome.
    tw::Bundle::setMainBundlePath(QString());
    // Three folders end in .app. Tidewell Copy.app is left out as the running bundle and Kept.app
    // because it is in the support folder.
    EXPECT_EQ(apps, QStringList{QStringLiteral("Tools.app")});
}

// The home does hold a matching file, so an empty list at the end shows that the stop took effect.
TEST_F(ScanTest, StopDuringGatheringEndsWithAnEmptyList)
{
    home->file(QStringLiteral("Docs/a.txt"), "a");
    const Preset custom = customPreset(QStringLiteral("file_extension ==[cd] \"txt\""));
    tool->selectPreset(custom);
    // Stop is pressed as the gathering starts, before any worker runs.
    QObject owner;
    // startScanAction() both starts and stops: called again while a scan is under way, it ends
    // that scan. The observer makes this second call from within the gathering.
    tw::NotificationCenter::defaultCenter().addObserver(&owner, tw::MetadataQuery::DidStartGatheringNotification, nullptr,
                                                        [this](const tw::Notification &) { tool->startScanAction(); });
    QSignalSpy finished(tool.get(), &QVFilesFinderPlugin::scanFinished);
    tool->startScanAction();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
    EXPECT_TRUE(custom->files.isEmpty());
    // An empty result says so.
    EXPECT_FALSE(tool->emptyResultsLabel()->isHidden());
    EXPECT_EQ(tool->emptyResultsLabel()->text(), QStringLiteral("No files were found"));
    // The total is a known 0, not an unset optional.
    EXPECT_EQ(tool->totalSize(), std::optional<quint64>(0));
    EXPECT_TRUE(tool->scanButton()->isEnabled());
    EXPECT_TRUE(tool->outlineView()->isEnabled());
    EXPECT_TRUE(QFile::exists(KZPPathController::filesFinderPreferencesPath()));
    // Leaves time for a late second signal. Both the stop and the end of gathering lead to the
    // finishing step, and it must run once.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1); // one pass for Stop and the gathering's end
}

// Calls the two static rule functions directly, so the edge cases need no scan.
TEST(ScanRulesTest, AcceptanceRules)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder home(env.home());
    const QString folder = home.dir(QStringLiteral("Plain"));
    // Taking the parts up to the third from the end cuts off Contents/Info.plist and leaves the
    // path of Tool.app.
    const QString package = home.file(QStringLiteral("Tool.app/Contents/Info.plist"), "x").section(QLatin1Char('/'), 0, -3);
    const QString file = home.file(QStringLiteral("old.mov"), "x");
    const QString own = home.file(QStringLiteral("Library/Application Support/Tidewell/x.mov"), "x");
    const QDateTime limit(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

    QVChildFilesFinderCategory aged;
    // ageless keeps an invalid lastYearDate, so for it the date is not looked at; its rows pass
    // items without a date.
    aged.lastYearDate = limit;
    QVChildFilesFinderCategory ageless;
    struct Row {
        QString path;
        QDateTime used;
        const QVChildFilesFinderCategory *preset;
        bool custom;
        bool accepted;
    } rows[] = {
        {folder, {}, &ageless, false, false},             // built-ins skip plain folders
        {package, {}, &ageless, false, true},             // but list packages
        {folder, {}, &ageless, true, true},               // custom presets take folders
        {own, {}, &ageless, true, false},                 // never our own files
        {file, limit, &aged, false, true},                // used at the limit
        {file, limit.addSecs(1), &aged, false, false},    // used after it
        {file, {}, &aged, false, false},                  // no date
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        auto item = OPXFilesFinderItem::item();
        item->setURL(QUrl::fromLocalFile(row.path));
        item->setLastAccessDate(row.used);
        EXPECT_EQ(QVFilesFinderPlugin::needToAddFileWithPath(*item, *row.preset, row.custom), row.accepted);
    }

    // mode, P, E, O, p, e -> accepted
    const std::tuple<qint32, bool, bool, bool, bool, bool, bool> table[] = {
        {1, true, true, false, true, false, false},  {1, true, true, false, true, true, true},
        {1, true, false, false, true, false, true},  {1, false, true, false, false, true, true},
        {1, false, false, true, false, false, true}, {1, false, false, false, false, false, false},
        {2, true, true, false, false, true, true},   {2, true, false, false, false, false, false},
        {2, false, false, true, false, false, true}, {0, true, false, false, true, false, true},
        {3, true, true, true, true, true, false},
    };
    for (const auto &[mode, P, E, O, p, e, accepted] : table) {
        SCOPED_TRACE(testing::Message() << mode << P << E << O << p << e);
        EXPECT_EQ(QVFilesFinderPlugin::acceptsByConditions(mode, P, E, O, p, e), accepted);
    }
}

// Removal requests that answer at once, failing for chosen paths.
class FakeRequests : public OPXRemovalRequests {
public:
    // The object makes itself the current one while it lives, so two must not exist at once. As a
    // fixture member it is in place before SetUp() builds the tool.
    FakeRequests() { setCurrent(this); }
    ~FakeRequests() override { setCurrent(nullptr); }
    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &) override { return nullptr; }
    std::shared_ptr<QVFilesBackupUnit> createBackupUnitForOwner(const QVBackupOwner &owner) override
    {
        owners.append(owner.identifier);
        // The tool needs a unit that is not null, but no real one is made. The pointer shares
        // ownership of an int and points at it, so it may be passed around and compared but must
        // not be dereferenced.
        auto token = std::make_shared<int>(1);
        return std::shared_ptr<QVFilesBackupUnit>(token, reinterpret_cast<QVFilesBackupUnit *>(token.get()));
    }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &) override { ++completedUnits; }
    void saveBackupIndex() override { ++indexSaves; }
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        answer(QStringLiteral("remove"), url, completion, userInfo);
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        answer(QStringLiteral("backup"), url, completion, userInfo);
    }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &) const override { return {}; }

    QStringList requests;
    QStringList owners;
    // Holds bare file names, not paths, so two files of the same name would fail together.
    QSet<QString> failing;
    int completedUnits = 0;
    int indexSaves = 0;

private:
    void answer(const QString &kind, const QUrl &url, const Completion &completion, const QVariantMap &userInfo)
    {
        // Noted before the outcome is decided, so failed requests appear in the list as well.
        requests.append(kind + QLatin1Char(' ') + url.fileName());
        tw::OptionalError error;
        if (failing.contains(url.fileName()))
            error = tw::Error(QStringLiteral("LUNXPCErrorDomain"), 1, QStringLiteral("Permission denied"));
        // The completion runs before the request returns, so the tool has to cope with an answer
        // that comes while it is still sending.
        completion(url, error, userInfo);
    }
};

// Adds four ready-made results to a built-in preset, so that removal can be tested without
// scanning first.
class RemovalTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        // helperError is read when the check is made, not here, so a test can make the helper fail
        // halfway through.
        OPXHelperCheck::setCheck([this](OPXHelperCheck::Done done) { done(helperError); });
        movies = preset(0, 1);
        // The sizes are made up, and the files on disk hold one byte. They add up to 650, and the
        // expected totals below count unchecked results too.
        for (const auto &[name, size, checked] : QList<std::tuple<QString, quint64, bool>>{
                 {QStringLiteral("a.mov"), 300, true},
                 {QStringLiteral("b.mov"), 200, true},
                 {QStringLiteral("c.mov"), 100, false},
                 {QStringLiteral("hidden.mov"), 50, true}}) {
            auto item = OPXFilesFinderItem::item();
            item->setURL(QUrl::fromLocalFile(home->file(name, "x")));
            item->setName(name);
            item->setSize(size);
            item->setCheckState(checked ? 1 : 0);
            movies->files.append(item);
        }
        movies->wasScaned = true;
        // Selected after the results are in place, so that the tool takes them over with the
        // preset.
        tool->selectPreset(movies);
        tool->updateTotalSize();
    }
    void TearDown() override
    {
        // The check holds a pointer to this fixture and has to be dropped before the fixture is
        // gone. Leftover alert answers are cleared too, since the next test would use them.
        OPXHelperCheck::setCheck({});
        OPXAlertPresenter::clearAnswers();
        ScanTest::TearDown();
    }
    // Gives the results in list order with a plus after the checked ones, so one comparison covers
    // both what is left and its state.
    QStringList names() const
    {
        QStringList list;
        for (const auto &item : movies->files)
            list.append(item->name() + (item->checkState() == 1 ? QStringLiteral("+") : QString()));
        return list;
    }
    // True means that things went as the answer asks: for 1000 the removal finished, for any other
    // answer none finished within 20 milliseconds.
    bool removeWithAnswer(int answer)
    {
        // Queued before remove(), so the answer is ready when the confirmation comes up.
        OPXAlertPresenter::pushNextAnswer(answer);
        QSignalSpy finished(tool.get(), &QVFilesFinderPlugin::removalFinished);
        tool->remove();
        if (answer != 1000) {
            QTest::qWait(20);
            return finished.isEmpty();
        }
        // This wait is ended by a signal that comes after remove() has returned; one sent during
        // the call would not end it.
        return finished.wait(10000);
    }

    FakeRequests requests;
    tw::OptionalError helperError;
    Preset movies;
};

TEST_F(RemovalTest, OnlyShownCheckedResultsGoAndFailuresStay)
{
    // The filter shows a.mov alone; the other checked results are hidden.
    tool->searchTextField()->setText(QStringLiteral("a.mov"));
    // Must hold first: if the filter had not worked, the later checks would not be about hidden
    // results.
    ASSERT_EQ(tool->arrayController()->rowCount(), 1);

    EXPECT_TRUE(removeWithAnswer(1001)); // Cancel: nothing happens
    EXPECT_TRUE(requests.requests.isEmpty());

    // Backups off: no restore point, the index is still saved.
    QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(false);
    ASSERT_TRUE(removeWithAnswer(1000));
    // b.mov and hidden.mov are checked as well, but the filter hides them, so they are not sent.
    EXPECT_EQ(requests.requests, QStringList{QStringLiteral("remove a.mov")});
    EXPECT_TRUE(requests.owners.isEmpty());
    EXPECT_EQ(requests.indexSaves, 1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("b.mov+"), QStringLiteral("c.mov"), QStringLiteral("hidden.mov+")}));
    // 650 less the 300 of a.mov. The unchecked c.mov is still part of the total.
    EXPECT_EQ(tool->totalSize(), std::optional<quint64>(350));
    EXPECT_FALSE(tool->isRemoving());

    // Backups on: into a restore point; a failed one stays, checked, in the total.
    QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(true);
    tool->searchTextField()->clear();
    requests.failing.insert(QStringLiteral("hidden.mov"));
    ASSERT_TRUE(removeWithAnswer(1000));
    // mid(1) skips the request from the first removal. c.mov is now shown but unchecked, so it is
    // not sent.
    EXPECT_EQ(requests.requests.mid(1), (QStringList{QStringLiteral("backup b.mov"), QStringLiteral("backup hidden.mov")}));
    EXPECT_EQ(requests.owners, QStringList{tool->identifier()});
    // The restore point is completed once, even though one of its files failed.
    EXPECT_EQ(requests.completedUnits, 1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("c.mov"), QStringLiteral("hidden.mov+")}));
    // The 100 of c.mov plus the 50 of hidden.mov, whose removal failed.
    EXPECT_EQ(tool->totalSize(), std::optional<quint64>(150));

    // A helper that cannot be used: an alert says why and nothing is sent.
    helperError = tw::Error(QStringLiteral("OPXErrorDomain"), 1, QStringLiteral("The helper is not installed"));
    // Two alerts come up here, the confirmation and the explanation, so two answers have to be
    // queued; removeWithAnswer() adds the other one.
    OPXAlertPresenter::pushNextAnswer(1000); // the explanation
    ASSERT_TRUE(removeWithAnswer(1000));
    // Still the three requests from before: one removal and two backups.
    EXPECT_EQ(requests.requests.size(), 3);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("c.mov"), QStringLiteral("hidden.mov+")}));
}

TEST_F(RemovalTest, ContextMenuActsOnTheClickedRowOnly)
{
    tool->searchTextField()->clear();
    // -1 stands for no clicked row, and the menu then has no paths to act on.
    tool->setClickedRow(-1);
    EXPECT_TRUE(tool->pathsForMenuController(tool->menuController()).isEmpty());
    tool->setClickedRow(0); // largest first
    // b.mov and hidden.mov are checked too, but the menu goes by the clicked row and not by the
    // check marks.
    EXPECT_EQ(tool->pathsForMenuController(tool->menuController()), QStringList{env().homePath(QStringLiteral("a.mov"))});
}

} // namespace

// Holds the removal between the confirmation and the helper's answer, changes everything the user
// could change, and then lets it go on.
TEST_F(RemovalTest, TheRemovalTakesWhatWasShownAndCheckedAtTheConfirmation)
{
    tool->searchTextField()->clear();
    QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(false);
    // Keeps the check's callback, so the test decides when the helper answers.
    OPXHelperCheck::Done pending;
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });
    QSignalSpy finished(tool.get(), &QVFilesFinderPlugin::removalFinished);
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->remove();
    // Once the callback is here, the confirmation has been given and the removal is waiting for
    // the helper.
    ASSERT_TRUE(QTest::qWaitFor([&pending] { return bool(pending); }, 5000));
    EXPECT_TRUE(tool->isRemoving());
    // The list, the filter, the scan button and the rest are locked already at this stage, not
    // just once files are being sent.
    for (QWidget *control : std::initializer_list<QWidget *>{
             tool->scanViewTableView(), tool->searchTextField(), tool->popupSegmentedControl(), tool->scanButton(),
             tool->scanViewRemoveButton(), tool->outlineView(), tool->needToCreateBackupsCheckBox()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();

    // Checks and the filter changed meanwhile, and a second press, change nothing.
    for (const auto &item : movies->files)
        item->setCheckState(item->name() == QStringLiteral("c.mov") ? 1 : 0);
    tool->searchTextField()->setText(QStringLiteral("c.mov"));
    OPXAlertPresenter::pushNextAnswer(1000);
    tool->remove();
    QCoreApplication::processEvents();
    // The answer is still in the queue, so the second press did not even bring up a confirmation.
    EXPECT_EQ(OPXAlertPresenter::queuedAnswerCount(), 1);
    OPXAlertPresenter::clearAnswers();

    // Moved out before the call, so that a repeated helper check would fill pending again and be
    // noticed below.
    auto answer = std::move(pending);
    // No error means that the helper can be used, and the removal goes on.
    answer(std::nullopt);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    QStringList sent = requests.requests;
    sent.sort();
    // These are the three results checked at the confirmation. c.mov is missing although it was
    // the one shown and checked when the helper answered.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("remove a.mov"), QStringLiteral("remove b.mov"),
                                 QStringLiteral("remove hidden.mov")}));
    EXPECT_FALSE(pending);
    // The controls must be usable again once the removal is done.
    EXPECT_TRUE(tool->searchTextField()->isEnabled());
    EXPECT_TRUE(tool->scanViewTableView()->isEnabled());
}
