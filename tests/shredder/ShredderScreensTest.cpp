// The shredder's three screens, offscreen, over a fake engine: the screen
// flow and its screen views, drops, judging and the review sheet, the check
// control and info line, the confirmation and the level, and runs that
// succeed, fail or are stopped.

#include "TestPaths.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Desktop/ui/QuickLookWindow.h"
#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Classes/Plugins/Shredder/ui/OPXSecureLevelPopUpButton.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderOpenPanel.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginTableView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXBorderedView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QApplication>
#include <QHelpEvent>
#include <QCheckBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QUuid>

using tw::test::TreeBuilder;

namespace {

class FakeEngine : public OPXShredderEngine {
public:
    FakeEngine() : OPXShredderEngine(LUNShredderEnginePreferences(QString())) {}

    struct Removal {
        QString path;
        quint64 level;
        ProgressBlock progress;
        CompletionBlock completion;
        bool done = false;
    };

    void removeItemAtPath(const QString &path, quint64 level, ProgressBlock progress, CompletionBlock completion,
                          const std::optional<tw::ListedEntry> & = std::nullopt) override
    {
        // The initializer leaves done at its default of false, so isExecuting() answers true from
        // this moment until finish is called for the entry.
        removals.append({path, level, std::move(progress), std::move(completion)});
    }
    // Only counts the call. The open removals stay open, so a test that stops a run must still
    // finish each one, usually with kCancelled.
    void cancelAll() override { ++cancelAllCalls; }
    bool isExecuting() const override
    {
        for (const Removal &removal : removals) {
            if (!removal.done)
                return true;
        }
        return false;
    }
    void isAvailable(std::function<void(const tw::OptionalError &)> completion) override
    {
        // The completion is captured by copy, so the answer can be held after this call has
        // returned. unavailableReason is read when the answer runs, not when it is created.
        auto answer = [this, completion](bool ok) {
            completion(ok ? tw::OptionalError() : tw::OptionalError(unavailableReason));
        };
        if (holdAvailability)
            heldAvailability.append(answer);
        else
            answer(available);
    }
    bool hasSSD() const override { return ssd; }
    QString protectionReason(const QString &path) const override { return protections.value(path); }
    QList<quint64> stateForItemsAtPaths(const QStringList &paths) const override
    {
        QList<quint64> result;
        // A path without an entry counts as normal. There is one state per path in the order
        // given, so results can be matched to paths by position.
        for (const QString &path : paths)
            result.append(states.value(path, ItemStateNormal));
        return result;
    }

    // Ends one removal as the helper's reply would; no error means success. The index counts over
    // all removals of the test, not of one run: after a first run of three, the second starts at
    // 3. done is set before the callback, so isExecuting() already answers false while the last
    // completion is being handled.
    void finish(int index, const tw::OptionalError &error = std::nullopt, const QVariantMap &userInfo = {})
    {
        Removal &removal = removals[index];
        removal.done = true;
        removal.completion(removal.path, error, userInfo);
    }

    QList<Removal> removals;
    QHash<QString, quint64> states;
    // Text per protected path, kept apart from states: a protected item needs an entry in both for
    // its row to give a cause.
    QHash<QString, QString> protections;
    int cancelAllCalls = 0;
    bool available = true;
    tw::Error unavailableReason{QStringLiteral("CFErrorDomainLaunchd"), 4, QStringLiteral("no helper for this copy")};
    // With holdAvailability, the answers wait in heldAvailability.
    bool holdAvailability = false;
    QList<std::function<void(bool)>> heldAvailability;
    bool ssd = false;
};

class RecordingAnalytics : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { hits.append(hit); }
    // A hit without a label adds an empty string, so the list is as long as hits. Tests ask it for
    // particular labels rather than for its size.
    QStringList labels() const
    {
        QStringList result;
        for (const QVariantMap &hit : hits)
            result.append(hit.value(kOPXAnalyticsLabelKey).toString());
        return result;
    }
    // Picks out the screen views in the order sent and keeps repeats, so a whole walk through the
    // tool can be compared at once.
    QStringList screens() const
    {
        QStringList result;
        for (const QVariantMap &hit : hits) {
            if (hit.value(kOPXAnalyticsHitTypeKey) == QStringLiteral("screenview"))
                result.append(hit.value(kOPXAnalyticsScreenNameKey).toString());
        }
        return result;
    }
    QList<QVariantMap> hits;
};

// The two errors end in different states: stateForError gives 3 for this one and 2 for kFailed.
const tw::Error kCancelled(QStringLiteral("LUNSRMWrapper"), 2, QStringLiteral("The operation was canceled"));
const tw::Error kFailed(QStringLiteral("LUNXPCErrorDomain"), -123456, QStringLiteral("Unable to remove"));

class ShredderScreensTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // The engine is a member of the fixture and is passed by address, so the shared pointer
        // has to be cleared in TearDown before the fixture goes.
        OPXShredderEngine::setSharedEngine(&engine);
        analytics = std::make_shared<RecordingAnalytics>();
        OPXAnalyticsClient::setShared(analytics);
        defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.shredder.screens.")
                                                      + QUuid::createUuid().toString(QUuid::Id128));
        OPXShredderPluginPreferences::setDefaults(defaults.get());
        OPXAlertPresenter::clearAnswers();
        tree = std::make_unique<TreeBuilder>(env().base());
        // The application's own string table and resources.
        tree->symlink(QStringLiteral("Shredder.app/Contents/Resources"),
                      QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
        // Set before the tool is built, so that texts looked up during construction already come
        // from this bundle.
        tw::Bundle::setMainBundlePath(tree->path(QStringLiteral("Shredder.app")));
        tool = std::make_unique<OPXShredderPluginViewController>();
        tool->resize(900, 600);
        tool->show();
    }
    void TearDown() override
    {
        // The tool goes first, while the engine, settings and analytics it was built on are still
        // in place.
        tool.reset();
        tw::Bundle::setMainBundlePath(QString());
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver({});
        ShredderPlugin::setItemsChooser({});
        // Detached before the reset on the next line, since the preferences were given a bare
        // pointer to this object.
        OPXShredderPluginPreferences::setDefaults(nullptr);
        defaults.reset();
        OPXAnalyticsClient::setShared(nullptr);
        OPXShredderEngine::setSharedEngine(nullptr);
        TempEnvironmentTest::TearDown();
    }

    // Creates files of 1000, 2000, 3000 bytes and so on, so the totals are easy to predict: 6000
    // for three files, 15000 for five. A second batch within one test needs another prefix, or its
    // names would repeat the first.
    QStringList files(int count, const QString &prefix = QStringLiteral("f"))
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(tree->fileOfSize(QStringLiteral("data/%1%2.bin").arg(prefix).arg(i), 1000 * (i + 1)));
        return paths;
    }

    static std::unique_ptr<QMimeData> fileDrop(const QStringList &paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    // Drops on a zone as the window system would deliver it.
    static bool drop(OPXDraggingDestinationView *view, QMimeData *data)
    {
        const QPoint at(5, 5);
        // A drop follows only an accepted enter. If the zone refuses the enter, no drop is sent
        // and the answer is false, so a refusal at either stage looks the same to the caller.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &dropEvent);
        return dropEvent.isAccepted();
    }

    OPXShredderPluginListViewController *list() const { return tool->listViewController(); }
    OPXShredderPluginProgressViewController *progress() const { return tool->progressViewController(); }

    // Declared before tool and held by value, so it is destroyed after it.
    FakeEngine engine;
    std::shared_ptr<RecordingAnalytics> analytics;
    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<TreeBuilder> tree;
    std::unique_ptr<OPXShredderPluginViewController> tool;
};

} // namespace

TEST_F(ShredderScreensTest, ScreenFlow)
{
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderMain"));
    EXPECT_TRUE(analytics->screens().isEmpty());  // the first screen is not recorded

    // Three files dropped on the home screen: one event, the list in drop order.
    const QStringList paths = files(3);
    auto data = fileDrop(paths);
    // The drop data is held in a local variable because the events carry a bare pointer to it.
    ASSERT_TRUE(drop(tool->homeViewController()->dropView(), data.get()));
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderItemsList"));
    EXPECT_EQ(analytics->labels().count(QStringLiteral("shredderDragAndDropArea")), 1);
    EXPECT_EQ(list()->pathsToProcess(), paths);

    // Shred without a confirmation: the progress screen runs the checked paths.
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    list()->shredButtonAction();
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderProgress"));
    // The three removals are requested at once, without waiting for one another. This lets the
    // test finish them in whatever order it likes.
    ASSERT_EQ(engine.removals.size(), 3);
    EXPECT_TRUE(tool->isScanning());

    // One fails: Continue goes back to the list, which keeps it.
    engine.finish(0);
    const tw::Error refused(QStringLiteral("LUNXPCErrorDomain"), -123456,
                            QStringLiteral("The helper refused to remove this item: it is a system folder."));
    engine.finish(1, refused);
    engine.finish(2);
    // A failure does not hold the run open; it is over once each removal has reported, whatever
    // the result.
    EXPECT_FALSE(tool->isScanning());
    // The failed row says why, in the helper's words; the others say nothing.
    const auto run = progress()->arrayController()->shredderItems();
    ASSERT_EQ(run.size(), 3);
    EXPECT_EQ(run[1]->progressValue(), QStringLiteral("Failed"));
    EXPECT_EQ(run[1]->reasonValue(), refused.localizedDescription);
    EXPECT_EQ(run[0]->reasonValue(), QString());
    QAbstractItemModel *table = progress()->tableView()->model();
    bool shown = false;
    // Row 1 is the failed one. The columns are searched one by one, so the check does not depend
    // on where the reason column stands.
    for (int column = 0; column < table->columnCount(); ++column)
        shown = shown || table->index(1, column).data().toString() == refused.localizedDescription;
    EXPECT_TRUE(shown) << "the progress table shows the reason";
    // With the run over, the same action means Continue. It leads to the list because one item is
    // left, and the two removed files are gone from there.
    progress()->controlAction();
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderItemsList"));
    EXPECT_EQ(list()->pathsToProcess(), QStringList{paths[1]});

    // Start Over empties the list and goes home.
    list()->startOverAction();
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderMain"));
    EXPECT_FALSE(list()->containsPotentialItemsToProcess());
    EXPECT_EQ(tool->itemsSize(), 0u);

    // Chosen in the panel, all shredded: Continue goes home.
    const QStringList more = files(2, QStringLiteral("g"));
    // Takes the place of the panel and calls back at once, so the list is already filled when
    // selectButtonAction returns. The paths are captured by value because the chooser is stored
    // beyond this statement.
    ShredderPlugin::setItemsChooser([more](QWidget *, ShredderPlugin::PathsChosen chosen) { chosen(more); });
    tool->homeViewController()->selectButtonAction();
    EXPECT_EQ(list()->pathsToProcess(), more);
    list()->shredButtonAction();
    // Indices 3 and 4, because the three removals of the first run are still recorded.
    engine.finish(3);
    engine.finish(4);
    progress()->controlAction();
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderMain"));

    // One entry per change of screen, repeats included: the first run goes list, progress, list,
    // home, and the second list, progress, home. The opening home screen is absent.
    EXPECT_EQ(analytics->screens(),
              (QStringList{QStringLiteral("ShredderItemsList"), QStringLiteral("ShredderProgress"),
                           QStringLiteral("ShredderItemsList"), QStringLiteral("ShredderMain"),
                           QStringLiteral("ShredderItemsList"), QStringLiteral("ShredderProgress"),
                           QStringLiteral("ShredderMain")}));
}

// A failed row's reason, cut in its column (it names what stayed and what
// went), can be read whole: hovering it shows the whole reason, on the
// progress screen and on the list screen that keeps the row.
TEST_F(ShredderScreensTest, AReasonCutInItsColumnShowsWholeWhenHovered)
{
    const QStringList paths = files(1);
    // The temporary drop data lives until the end of the full expression, which covers both events
    // sent by drop.
    ASSERT_TRUE(drop(tool->homeViewController()->dropView(), fileDrop(paths).get()));
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    list()->shredButtonAction();
    ASSERT_EQ(engine.removals.size(), 1);
    tw::RemovalOutcome outcome;
    // Ten long names make the reason far wider than its column, which the hover check depends on.
    for (int i = 1; i <= 10; ++i)
        outcome.keep(QStringLiteral("%1/Client archive %2/report, final version.pdf").arg(paths.first()).arg(i),
                     tw::EntryVerdict::MadeSince);
    const tw::Error partly(QStringLiteral("LUNXPCErrorDomain"), -123456,
                           QStringLiteral("%1 stays, for what it holds: %2. Only part was removed: 100 item(s) are gone.")
                               .arg(paths.first(), outcome.keptDescription()));
    // The outcome travels in the reply's user info beside the error, and the error text already
    // contains its description.
    engine.finish(0, partly, {{tw::RemovalOutcome::kReplyKey, outcome.toMap()}});

    const auto hovered = [](OPXShredderPluginTableView *table) {
        auto *model = qobject_cast<OPXShredderTableModel *>(table->model());
        // The column is found by its identifier, so the same check serves both tables even if
        // their columns are arranged differently.
        const QModelIndex reason = model->index(0, model->columnWithID(QStringLiteral("Reason")));
        const QRect cell = table->visualRect(reason);
        // Guards the premise: if the text fitted its column, the tooltip would prove nothing. It
        // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_LT(table->columnWidth(reason.column()), table->fontMetrics().horizontalAdvance(reason.data().toString()))
            << "the reason fits its column: nothing to show";
        // The event goes to the viewport, so the position is given in viewport coordinates, with
        // the matching global point beside it.
        QHelpEvent hover(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table->viewport(), &hover);
        return QToolTip::text();
    };
    // Lets pending layout work run first, so that column widths and cell positions are current
    // when the hover is made.
    QApplication::processEvents();
    EXPECT_EQ(hovered(progress()->tableView()), partly.localizedDescription);
    // The same text is expected on the next screen, so this tooltip is dismissed before the second
    // hover.
    QToolTip::hideText();
    progress()->controlAction();
    ASSERT_EQ(tool->screenName(), QStringLiteral("ShredderItemsList"));
    QApplication::processEvents();
    EXPECT_EQ(hovered(list()->tableView()), partly.localizedDescription);
    QToolTip::hideText();
}

TEST_F(ShredderScreensTest, DropsWithoutLocalFilesAndSelfDragsAreRefused)
{
    auto *zone = tool->homeViewController()->dropView();
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    EXPECT_FALSE(drop(zone, &text));
    QMimeData remote;
    // A URL alone is not enough; it must name a local file.
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/a.txt"))});
    EXPECT_FALSE(drop(zone, &remote));
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderMain"));
    EXPECT_FALSE(zone->isHighlighted());

    // A drag that starts in the zone, or in a view inside it, is refused.
    QWidget elsewhere;
    // The zone and a button inside it are refused as sources. A foreign widget is accepted, and so
    // is a null source, which is what Qt reports for a drag from another application.
    EXPECT_FALSE(zone->acceptsDragFrom(zone));
    EXPECT_FALSE(zone->acceptsDragFrom(tool->homeViewController()->selectButton()));
    EXPECT_TRUE(zone->acceptsDragFrom(&elsewhere));
    EXPECT_TRUE(zone->acceptsDragFrom(nullptr));

    // The border shows while a file drag hovers, 16 points inside the edges.
    auto data = fileDrop(files(1));
    // The enter is sent without a drop, to look at the zone in the middle of a drag; the leave
    // event must then clear the highlight.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone->isHighlighted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(zone, &leave);
    EXPECT_FALSE(zone->isHighlighted());
    EXPECT_DOUBLE_EQ(zone->borderIndent(), 16);
    // Each edge moves inwards by 16, so the border view is 32 narrower and 32 lower than the zone.
    EXPECT_EQ(zone->borderView()->geometry(), zone->rect().adjusted(16, 16, -16, -16));

    // A cancelled panel changes nothing.
    ShredderPlugin::setItemsChooser([](QWidget *, ShredderPlugin::PathsChosen) {});
    tool->homeViewController()->selectButtonAction();
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderMain"));
}

TEST_F(ShredderScreensTest, JudgingAndTheReviewSheet)
{
    const QStringList paths = files(4);
    const QString listed = paths[0], fresh = paths[1], readOnly = paths[2], guarded = paths[3];
    // One path is in the list beforehand, so the next call meets all the cases together: a
    // duplicate, a new file, a read-only one and a protected one.
    list()->addPaths({listed});
    engine.states = {{readOnly, OPXShredderEngine::ItemStateReadOnly}, {guarded, OPXShredderEngine::ItemStateProtected}};
    engine.protections = {{guarded, QStringLiteral("a folder or file the system needs")}};

    // The duplicate is dropped and the new file added at once, while the other two wait in the
    // sheet. Paths without an entry in states count as normal.
    list()->addPaths({listed, fresh, readOnly, guarded});
    EXPECT_EQ(list()->pathsToProcess(), (QStringList{listed, fresh}));
    OPXPathsReviewWindowController *sheet = list()->currentSheetController();
    ASSERT_TRUE(sheet);
    // The list takes no drops while the sheet is open, so its contents cannot change under the
    // review.
    EXPECT_FALSE(list()->dropView()->isRegisteredForDragging());
    EXPECT_TRUE(analytics->screens().contains(QStringLiteral("ShredderItemsReview")));

    const auto rows = sheet->arrayController()->shredderItems();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->reasonValue(), QStringLiteral("Read only volume"));
    // The engine's explanation is put after the general word. The read-only row above has no such
    // entry and keeps the plain text.
    EXPECT_EQ(rows[1]->reasonValue(), QStringLiteral("Unsafe: a folder or file the system needs"));
    // Rows in the sheet start unchecked, so nothing joins the list unless the user ticks it, and
    // the add button stays disabled until then.
    EXPECT_FALSE(rows[0]->isChecked() || rows[1]->isChecked());
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // The read-only item cannot be checked; the protected one can.
    QAbstractItemModel *model = sheet->tableView()->model();
    // setData answers false for a refused tick, so the model itself keeps the rule and not just
    // the way the box is drawn.
    EXPECT_FALSE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    EXPECT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(sheet->addButton()->isEnabled());

    sheet->addButtonAction();
    // The sheet is gone only after events have been processed, hence this call before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(list()->currentSheetController());
    EXPECT_TRUE(list()->dropView()->isRegisteredForDragging());
    EXPECT_EQ(list()->pathsToProcess(), (QStringList{listed, fresh, guarded}));
    const auto added = OPXShredderArrayController::shredderItem(list()->arrayController()->itemWithPath(guarded));
    // The reason is cleared on the way into the list: an item the user accepted in the sheet is an
    // ordinary row there.
    EXPECT_EQ(added->reason(), OPXShredderTableItem::ReasonNone);
    EXPECT_FALSE(list()->arrayController()->containsItemWithPath(readOnly));
}

TEST_F(ShredderScreensTest, CheckControlAndInfoLine)
{
    const QStringList paths = files(3);
    list()->addPaths(paths);
    // Sizes are measured in the background. Without this wait the info line could show a partial
    // sum.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->arrayController()->totalSize() == 6000; }, 10000));
    // The item is changed directly, not through the table, so updateView() is called to bring the
    // controls and the info line into step.
    list()->arrayController()->itemWithPath(paths[2])->setChecked(false);
    list()->updateView();
    EXPECT_EQ(list()->checkControl()->state(), OPXThreeStatePopup::Mixed);
    // Only checked rows count: 1000 + 2000 bytes, shown in units of 1000 as 3 KB. The unchecked
    // file of 3000 is left out, also from itemsSize().
    EXPECT_EQ(list()->titleView()->info(), QStringLiteral("2 items selected for removal, 3 KB"));
    EXPECT_TRUE(list()->shredButton()->isEnabled());
    EXPECT_EQ(tool->itemsSize(), 3000u);

    list()->checkControl()->setState(OPXThreeStatePopup::Off);
    // The action reads the state set just before and applies it to the rows: Off clears them all,
    // On checks all three.
    list()->checkControlAction();
    EXPECT_EQ(list()->titleView()->info(), QStringLiteral("No items selected for removal"));
    EXPECT_FALSE(list()->shredButton()->isEnabled());
    list()->checkControl()->setState(OPXThreeStatePopup::On);
    list()->checkControlAction();
    EXPECT_EQ(list()->countToProcess(), 3);

    // Quick Look previews the selected item in the preview window, which
    // follows the selection.
    list()->tableView()->selectRow(0);
    list()->quickLookButton()->click();
    ASSERT_TRUE(tw::isQuickLookVisible());
    auto *preview = list()->window()->findChild<tw::QuickLookWindow *>();
    ASSERT_NE(preview, nullptr);
    // Which file row 0 holds is not assumed. The test asks only that it is one of the three and
    // that row 1 shows another.
    const QString first = preview->shownPath();
    EXPECT_TRUE(paths.contains(first)) << first.toStdString();
    list()->tableView()->selectRow(1);
    EXPECT_TRUE(paths.contains(preview->shownPath()));
    EXPECT_NE(preview->shownPath(), first);
    tw::closeQuickLook();
    EXPECT_FALSE(tw::isQuickLookVisible());
}

TEST_F(ShredderScreensTest, ConfirmationSuppressionAndLevel)
{
    const QStringList paths = files(2);
    // Enters through the handler for the panel's result, which skips the dialog and still lands on
    // the list screen.
    tool->homeViewController()->handleOpenPanelPaths(paths);

    // "Recommended" is stored as 1 and sent as 1.
    list()->secureLevelButton()->setCurrentIndex(1);
    list()->secureLevelChanged(1);
    EXPECT_EQ(OPXShredderPluginPreferences::preferences().secureLevel(), 1);

    // Suppression box on, Cancel: nothing starts, and the question is not asked again.
    OPXAlertPresenter::setObserver([](OPXAlert *alert) {
        ASSERT_TRUE(alert->checkBox());
        alert->checkBox()->setChecked(true);
    });
    // The first button plus one is the second button, Cancel. The answer is queued before the
    // press so that it is there when the alert opens.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn + 1);
    list()->shredButtonAction();
    EXPECT_FALSE(list()->dropView()->isRegisteredForDragging());
    // The alert is answered from the event loop. An empty queue shows that the answer was taken,
    // and the processEvents call after it lets the consequences run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OPXAlertPresenter::queuedAnswerCount() == 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine.removals.isEmpty());
    // The box counts even though the question was cancelled: the setting changes, but no removal
    // is requested.
    EXPECT_FALSE(OPXShredderPluginPreferences::preferences().shouldPrompt());
    EXPECT_TRUE(list()->dropView()->isRegisteredForDragging());

    OPXAlertPresenter::setObserver([](OPXAlert *) { ADD_FAILURE() << "asked again"; });
    list()->shredButtonAction();
    // With the prompt switched off, the second press starts the run directly, without an answer in
    // the queue.
    ASSERT_EQ(engine.removals.size(), 2);
    EXPECT_EQ(engine.removals[0].level, 1u);
    EXPECT_TRUE(analytics->labels().contains(QStringLiteral("shredderListShredButton")));
}

TEST_F(ShredderScreensTest, UnavailableHelperStopsWithAnAlert)
{
    tool->homeViewController()->handleOpenPanelPaths(files(1));
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    // Answers are not held here, so the refusal comes back during the press and the alert can be
    // checked straight afterwards.
    engine.available = false;
    QStringList shown;
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) { shown.append(alert->informativeText()); });
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    list()->shredButtonAction();
    // Comparing the whole list also shows that one alert appeared, not several.
    EXPECT_EQ(shown, QStringList{engine.unavailableReason.localizedDescription}) << "the check's own reason";
    EXPECT_TRUE(engine.removals.isEmpty());
    EXPECT_EQ(tool->screenName(), QStringLiteral("ShredderItemsList"));
}

TEST_F(ShredderScreensTest, ARunWhoseHelperConnectionFailsEndsWithAnAlertBesideTheFailedRows)
{
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    tool->homeViewController()->handleOpenPanelPaths(files(2));
    list()->shredButtonAction();
    ASSERT_EQ(engine.removals.size(), 2);
    QStringList titles, texts;
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) {
        titles.append(alert->messageText());
        texts.append(alert->informativeText());
    });
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    // Domain and code equal those of kFailed, so they do not tell a lost connection from an
    // ordinary failure. The text and the LUNXPCConnectionFailure entry are what differ.
    const tw::Error gone(QStringLiteral("LUNXPCErrorDomain"), -123456, QStringLiteral("Connection invalid"),
                         {{QStringLiteral("LUNXPCConnectionFailure"), true}});
    engine.finish(0, gone);
    // One removal is still open at this point. Reporting at the end gives one alert for two
    // failures rather than one each.
    EXPECT_TRUE(titles.isEmpty()) << "said once, when the run ends";
    engine.finish(1, gone);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Shredder could not remove the items")});
    // value(0) yields an empty string if no alert came, so the check fails instead of reading past
    // the end of the list.
    EXPECT_TRUE(texts.value(0).startsWith(QStringLiteral("Tidewell's helper tool is not running"))) << qPrintable(texts.value(0));
    for (const auto &item : progress()->arrayController()->shredderItems())
        EXPECT_EQ(item->progressValue(), QStringLiteral("Failed"));
}

TEST_F(ShredderScreensTest, RunsThatSucceedFailAndStop)
{
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    const QStringList paths = files(5);
    tool->homeViewController()->handleOpenPanelPaths(paths);
    // The summary below states 15 KB, so the five sizes (1000 to 5000 bytes) must be known before
    // the run starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->arrayController()->totalSize() == 15000; }, 10000));
    list()->shredButtonAction();
    // The progress screen keeps this controller for the next run as well, so the pointer still
    // serves after the second batch is started.
    auto *run = progress()->arrayController();
    ASSERT_EQ(engine.removals.size(), 5);
    for (const auto &item : run->shredderItems())
        EXPECT_EQ(item->progressValue(), QStringLiteral("--"));
    EXPECT_EQ(progress()->controlButton()->text(), QStringLiteral("Stop All"));
    // Calls the stored progress callback as the engine would during a removal; finish is not
    // involved, and the row stays unfinished at 50%.
    engine.removals[0].progress(paths[0], 0.5);
    EXPECT_EQ(OPXShredderArrayController::shredderItem(run->itemWithPath(paths[0]))->progressValue(),
              QStringLiteral("50%"));
    for (int i = 0; i < 5; ++i)
        engine.finish(i);
    EXPECT_EQ(progress()->titleView()->subtitle(), QStringLiteral("Secure deletion completed"));
    EXPECT_EQ(progress()->titleView()->info(), QStringLiteral("5 of 5 items shredded, 15 KB"));
    EXPECT_EQ(progress()->controlButton()->text(), QStringLiteral("Continue"));
    EXPECT_FALSE(list()->containsPotentialItemsToProcess());
    for (const auto &item : run->shredderItems())
        EXPECT_EQ(item->progressValue(), QStringLiteral("Completed"));

    // A run stopped part-way.
    progress()->controlAction();  // Continue → home
    tool->homeViewController()->handleOpenPanelPaths(files(3, QStringLiteral("s")));
    list()->shredButtonAction();
    // Five earlier removals plus three new ones, so this run has the indices 5 to 7.
    ASSERT_EQ(engine.removals.size(), 8);
    engine.finish(5);
    progress()->controlAction();  // Stop All
    // Stop All only asks the engine to cancel. The run counts as active, with button and subtitle
    // unchanged, until the last removal reports.
    EXPECT_EQ(engine.cancelAllCalls, 1);
    EXPECT_TRUE(tool->isScanning());
    EXPECT_EQ(progress()->controlButton()->text(), QStringLiteral("Stop All"));
    EXPECT_EQ(progress()->titleView()->subtitle(), QStringLiteral("Secure deletion in progress\u2026"));
    // One removal is still open after this, so the screen must not yet call the run finished.
    engine.finish(6, kCancelled);
    EXPECT_TRUE(tool->isScanning());
    engine.finish(7, kCancelled);
    EXPECT_FALSE(tool->isScanning());
    EXPECT_EQ(progress()->controlButton()->text(), QStringLiteral("Continue"));
    // One file was removed before the stop, yet the run as a whole is described as canceled.
    EXPECT_EQ(progress()->titleView()->subtitle(), QStringLiteral("Secure deletion was canceled"));
    const auto items = run->shredderItems();
    EXPECT_EQ(items[0]->progressValue(), QStringLiteral("Completed"));
    EXPECT_EQ(items[1]->progressValue(), QStringLiteral("Canceled"));
    // The completed file has left the list. The two canceled ones stay there, still checked, and
    // can be shredded again.
    EXPECT_EQ(list()->countToProcess(), 2);

    // Failure wording and the state of each error.
    EXPECT_EQ(OPXShredderPluginProgressViewController::stateForError(std::nullopt), 1u);
    // The numbers are the row states: 1 reads "Completed", 2 "Failed" and 3 "Canceled". No error
    // at all counts as completed.
    EXPECT_EQ(OPXShredderPluginProgressViewController::stateForError(kCancelled), 3u);
    EXPECT_EQ(OPXShredderPluginProgressViewController::stateForError(kFailed), 2u);
}

// --- From the press of Shred to the run: nothing changes what was confirmed ---

TEST_F(ShredderScreensTest, ShredTakesThePathsCheckedWhenPressedAndLocksTheListUntilTheRunStarts)
{
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    const QStringList paths = files(3);
    tool->homeViewController()->handleOpenPanelPaths(paths);
    // Holding the answer freezes the tool between the press and the start of the run, which is the
    // stretch this test examines.
    engine.holdAvailability = true;

    list()->shredButtonAction();
    ASSERT_EQ(engine.heldAvailability.size(), 1);
    EXPECT_TRUE(list()->isStarting());
    // The element type is spelled out because the controls have different classes, and the loop
    // needs them as one common pointer type.
    for (QWidget *control : std::initializer_list<QWidget *>{
             list()->shredButton(), list()->checkControl(), list()->addButton(), list()->removeButton(),
             list()->removeAllButton(), list()->startOverButton(), list()->secureLevelButton()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    EXPECT_FALSE(list()->tableView()->isEnabled());
    EXPECT_FALSE(list()->dropView()->isRegisteredForDragging());

    // A second press starts no second run; a check changed meanwhile does not count.
    list()->shredButtonAction();
    EXPECT_EQ(engine.heldAvailability.size(), 1);
    // Changes the item behind the disabled table. All three paths must still be sent, since the
    // selection was taken at the press.
    OPXShredderArrayController::shredderItem(list()->arrayController()->itemWithPath(paths[1]))->setChecked(false);

    // Taken off the list before it is called, so the same answer cannot be given twice.
    engine.heldAvailability.takeFirst()(true);
    QStringList sent;
    for (const auto &removal : engine.removals)
        sent.append(removal.path);
    EXPECT_EQ(sent, paths);
    EXPECT_FALSE(list()->isStarting());
    EXPECT_TRUE(list()->tableView()->isEnabled());
    EXPECT_TRUE(list()->dropView()->isRegisteredForDragging());
}

TEST_F(ShredderScreensTest, AnUnavailableOrUnconfirmedShredGivesTheListBack)
{
    const QStringList paths = files(2);
    tool->homeViewController()->handleOpenPanelPaths(paths);
    engine.holdAvailability = true;
    OPXAlertPresenter::setObserver([](OPXAlert *) {});

    // The helper cannot be used: an alert says so.
    OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
    list()->shredButtonAction();
    // The alert opens when the helper's answer arrives, so its reply has to be queued before that
    // answer is released.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    engine.heldAvailability.takeFirst()(false);
    ASSERT_TRUE(QTest::qWaitFor([] { return OPXAlertPresenter::queuedAnswerCount() == 0; }, 5000));
    EXPECT_FALSE(list()->isStarting());
    EXPECT_TRUE(list()->shredButton()->isEnabled());
    EXPECT_TRUE(list()->addButton()->isEnabled());

    // The confirmation is cancelled.
    OPXShredderPluginPreferences::preferences().setShouldPrompt(true);
    list()->shredButtonAction();
    // The list is locked from the press on, before the question appears: the helper is checked
    // first, and the confirmation follows only if it is available.
    EXPECT_FALSE(list()->shredButton()->isEnabled());
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn + 1);
    engine.heldAvailability.takeFirst()(true);
    // Waits for the starting state to end rather than for the answer queue to empty, because the
    // list is given back only once the cancel has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list()->isStarting(); }, 5000));
    EXPECT_TRUE(engine.removals.isEmpty());
    EXPECT_TRUE(list()->shredButton()->isEnabled());
    EXPECT_TRUE(list()->dropView()->isRegisteredForDragging());
}
