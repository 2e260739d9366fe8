// The File Backups screen over a storage of its own and a fake store: the
// all / none pop-up, the buttons through a batch, the search filter.

#include "tests/backups/FileBackupsTestSupport.h"
#include "tests/support/TempEnvironment.h"

#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace tw::test;

// Builds the tool over its own settings and storage, with a backend that holds requests until a
// test answers them and a scheduler that runs delayed work only on runPending(). A typical test
// lists units, checks some, confirms an action by calling the alert's end handler directly, then
// answers the requests and runs the delayed work. Alert titles collect in m_alerts, so a test can
// compare both their number and their order.
class FileBackupsToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("com.zavrin.Tidewell.FileBackupsToolTest"));
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, nullptr);
        auto backend = std::make_unique<FakeBackupsBackend>();
        // The tool takes ownership in the next statement and leaves `backend` null, so the plain
        // pointer has to be taken first.
        m_backend = backend.get();
        m_tool = std::make_unique<QVFileBackupsPlugin>(m_storage.get(), std::move(backend));
        // The scheduler and presenter go in before the view is loaded and before a batch starts,
        // so delays and summaries go through the fakes from then on.
        m_tool->operations()->setScheduler(m_scheduler.function());
        m_tool->operations()->reportObject()->setPresenter(
            [this](const QString &title, const QString &, bool) { m_alerts.append(title); });
        // The table and the other controls exist only after this call, and the tests use them
        // directly.
        m_tool->loadViewIfNeeded();
    }
    // The tool was given a pointer to the storage, and the storage a reference to the settings, so
    // they go in the reverse of the order they were made. m_backend dangles once the tool is gone.
    void TearDown() override
    {
        m_tool.reset();
        m_storage.reset();
        m_defaults.reset();
    }

    // Adds `count` units to the storage and waits until the table has that many rows, so call it
    // once, on an empty storage. Unit i is created at second i + 1. The first belongs to
    // "Uninstaller" and the others to "Caches", which lets a search pick out exactly one.
    QList<QVFilesBackupUnitPtr> list(int count)
    {
        QList<QVFilesBackupUnitPtr> units;
        for (int i = 0; i < count; ++i) {
            units.append(makeUnit(i + 1, 1000, i == 0 ? QStringLiteral("Uninstaller") : QStringLiteral("Caches")));
            m_storage->addBackupUnit(units.last());
        }
        const auto shown = [&] { return m_tool->tableView()->model()->rowCount() == count; };
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitFor(shown, 5000)) << "the table never showed the units";
        return units;
    }

    // Declared first, so the temporary environment is there before the other members and outlives
    // them.
    TempEnvironment m_env;
    ManualScheduler m_scheduler;
    std::unique_ptr<tw::UserDefaults> m_defaults;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    // Not owned: the tool holds the backend, and this stays valid only as long as m_tool does.
    FakeBackupsBackend *m_backend = nullptr;
    std::unique_ptr<QVFileBackupsPlugin> m_tool;
    QStringList m_alerts;
};

TEST_F(FileBackupsToolTest, TheAllNonePopUpFollowsTheListedUnits)
{
    OPXThreeStatePopup *popup = m_tool->segmentedControl();
    EXPECT_EQ(popup->state(), OPXThreeStatePopup::Off);
    EXPECT_FALSE(popup->isEnabled()) << "nothing listed";
    // With nothing listed both questions answer no, although "all of none" would logically be true
    // for each. Code that acts on either answer can therefore rely on there being at least one
    // unit.
    EXPECT_FALSE(m_tool->allFilteredItemsAreChecked());
    EXPECT_FALSE(m_tool->allFilteredItemsAreNotChecked());
    EXPECT_FALSE(m_tool->restoreButton()->isEnabled());

    const auto units = list(3);
    EXPECT_TRUE(popup->isEnabled());
    EXPECT_EQ(popup->state(), OPXThreeStatePopup::Off);
    EXPECT_TRUE(m_tool->allFilteredItemsAreNotChecked());

    auto *model = m_tool->tableView()->model();
    // Goes through the model, as a click on the check box would. One unit of three is now checked,
    // so the pop-up has to show the mixed state.
    ASSERT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(popup->state(), OPXThreeStatePopup::Mixed);
    EXPECT_TRUE(m_tool->restoreButton()->isEnabled());
    EXPECT_TRUE(m_tool->removeButton()->isEnabled());

    // Setting the state does not check the units by itself; checkUncheck() then applies the
    // pop-up's state to the listed ones. Both steps are needed to imitate a choice by the user.
    popup->setState(OPXThreeStatePopup::On);
    m_tool->checkUncheck();
    EXPECT_EQ(popup->state(), OPXThreeStatePopup::On);
    EXPECT_TRUE(m_tool->allFilteredItemsAreChecked());
    EXPECT_EQ(m_tool->checkedFilesBackupUnitsInFilteredArray().size(), 3);

    popup->setState(OPXThreeStatePopup::Off);
    m_tool->checkUncheck();
    EXPECT_TRUE(m_tool->checkedFilesBackupUnitsInFilteredArray().isEmpty());
    EXPECT_FALSE(m_tool->removeButton()->isEnabled());
}

TEST_F(FileBackupsToolTest, TheSearchFilterLimitsWhatTheControlsActOn)
{
    const auto units = list(3);
    // Matches "Uninstaller" regardless of case, so only units[0] stays listed.
    m_tool->searchTextField()->setText(QStringLiteral("uninst"));
    ASSERT_EQ(m_tool->arrangedUnits().size(), 1);
    m_tool->segmentedControl()->setState(OPXThreeStatePopup::On);
    m_tool->checkUncheck();
    EXPECT_EQ(m_tool->checkedFilesBackupUnitsInFilteredArray(), QList<QVFilesBackupUnitPtr>{units[0]});
    EXPECT_EQ(units[1]->selectionState(), 0);
    // Clearing the filter keeps the checks: one unit of three is checked again among those listed,
    // so the pop-up goes from all to mixed.
    m_tool->searchTextField()->clear();
    EXPECT_EQ(m_tool->segmentedControl()->state(), OPXThreeStatePopup::Mixed);
}

TEST_F(FileBackupsToolTest, ARestoreBatchTitlesItsButtonStopAndBandsUntilTheLastUnitEnds)
{
    const auto units = list(2);
    m_tool->segmentedControl()->setState(OPXThreeStatePopup::On);
    m_tool->checkUncheck();

    // The button codes are consecutive, so the first plus one is the second button.
    m_tool->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn + 1);
    EXPECT_TRUE(m_backend->requests.isEmpty()) << "Cancel does nothing";

    m_tool->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    ASSERT_EQ(m_backend->requests.size(), 2);
    EXPECT_EQ(m_tool->restoreButton()->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(m_tool->restoreButton()->isEnabled());
    EXPECT_FALSE(m_tool->removeButton()->isEnabled());
    // The progress band and the locked search field are checked after the delayed work has run,
    // while both requests are still unanswered.
    m_scheduler.runPending();
    EXPECT_FALSE(m_tool->viewWithProgressIndicator()->isHidden());
    EXPECT_FALSE(m_tool->searchTextField()->isEnabled());

    m_backend->answer(0);
    m_backend->answer(1);
    // The titles return with the last answer, before any further delayed work runs; the hidden
    // band and the summary are checked after the next runPending().
    EXPECT_EQ(m_tool->restoreButton()->text(), QStringLiteral("Restore"));
    EXPECT_EQ(m_tool->removeButton()->text(), QStringLiteral("Remove"));
    m_scheduler.runPending();
    EXPECT_TRUE(m_tool->viewWithProgressIndicator()->isHidden());
    EXPECT_TRUE(m_tool->searchTextField()->isEnabled());
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Undo Complete")});
}

TEST_F(FileBackupsToolTest, ExpiryDeletionsLeaveTheButtonsAsTheyWere)
{
    const auto units = list(2);
    // Set on the unit itself, past the model, so checkUncheckConcreteItem() has to be called for
    // the controls to take notice.
    units[0]->setSelectionState(1);
    m_tool->checkUncheckConcreteItem();
    m_backend->expired = {units[1]};
    // Called directly instead of waiting for the timer. It hands over units[1], which is not
    // checked, so the user's own choice of units[0] must keep its buttons usable.
    m_tool->operations()->checkBackupsCreationDateAndRemoveBackupsIfNeed();
    ASSERT_EQ(m_backend->requests.size(), 1);
    EXPECT_EQ(m_tool->removeButton()->text(), QStringLiteral("Remove"));
    EXPECT_TRUE(m_tool->restoreButton()->isEnabled());
    EXPECT_TRUE(m_tool->operations()->expiryTimer()->isActive()) << "the check runs from the tool's creation";
    m_backend->answer(0);
    // Two passes, because runPending() leaves work scheduled during a pass for the next one.
    m_scheduler.runPending();
    m_scheduler.runPending();
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Redo point(s) deleted")});
}

// The expiry check runs from the tool's creation, before its screen is made;
// a deletion still under way when the screen is made shows in its band.
TEST_F(FileBackupsToolTest, AnExpiryDeletionBeforeTheScreenIsMadeShowsOnceItIs)
{
    auto backend = std::make_unique<FakeBackupsBackend>();
    FakeBackupsBackend *fake = backend.get();
    // A second tool on the same storage, with its own backend. Being local, it is destroyed before
    // TearDown() releases the storage.
    QVFileBackupsPlugin tool(m_storage.get(), std::move(backend));
    tool.operations()->setScheduler(m_scheduler.function());
    tool.operations()->reportObject()->setPresenter(
        [this](const QString &title, const QString &, bool) { m_alerts.append(title); });
    const auto units = list(2);
    EXPECT_FALSE(tool.tableView()) << "made before it was shown";
    fake->expired = {units[1]};
    tool.operations()->checkBackupsCreationDateAndRemoveBackupsIfNeed();
    ASSERT_EQ(fake->requests.size(), 1);
    // Delayed work from the start of the deletion runs here, with no view to show it. None runs
    // between this and the check of the band, so loading the view must itself find the deletion
    // under way.
    m_scheduler.runPending();

    tool.loadViewIfNeeded();
    EXPECT_FALSE(tool.viewWithProgressIndicator()->isHidden());
    fake->answer(0);
    m_scheduler.runPending();
    m_scheduler.runPending();
    EXPECT_TRUE(tool.viewWithProgressIndicator()->isHidden());
    EXPECT_EQ(tool.removeButton()->text(), QStringLiteral("Remove"));
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Redo point(s) deleted")});
}

// A restore the helper refused as not matching its records marks the point
// damaged: the list says so, and the tool offers to delete it.
TEST_F(FileBackupsToolTest, ADamagedPointIsShownAsSuchAndOfferedForDeletion)
{
    const auto units = list(2);
    m_tool->segmentedControl()->setState(OPXThreeStatePopup::On);
    m_tool->checkUncheck();
    m_tool->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    ASSERT_EQ(m_backend->requests.size(), 2);

    QStringList questions;
    QList<QMessageBox::Icon> icons;
    // The observer refers to local lists, so it has to be removed before the test ends.
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) {
        questions.append(alert->messageText());
        icons.append(alert->icon());
    });
    // Queued before the batch ends, so that the offer to delete finds its answer waiting and is
    // accepted.
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    // The marks are set before the failure is reported, since the end of the batch is what leads
    // to the offer.
    QVFilesBackupUnit::setDamaged(units[1], true); // what the manager does on the helper's refusal
    units[1]->setItemDamaged(QStringLiteral("/home/user/file2"), true);
    m_backend->answer(0);
    // Called directly rather than through answer(), which can only send its own fixed error text.
    m_backend->requests[1].handler({tw::Error(QStringLiteral("test"), 1, QStringLiteral("Damaged restore point: …"))});

    auto *model = m_tool->tableView()->model();
    QStringList names;
    // Gathers the names from every row, so the check does not depend on the order in which the
    // table sorts the units.
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 1).data().toString());
    EXPECT_TRUE(names.contains(QStringLiteral("Caches — damaged"))) << qPrintable(names.join(QLatin1Char('|')));

    // The offer comes through the event loop, not within the last answer. Two restores were
    // requested, so a third request means that the deletion was accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_backend->requests.size() == 3; }, 5000))
        << "the damaged point was not offered for deletion";
    EXPECT_EQ(questions, QStringList{QStringLiteral("Damaged restore point(s)")});
    EXPECT_EQ(icons, QList<QMessageBox::Icon>{QMessageBox::Warning}) << "it follows a failure";
    EXPECT_FALSE(m_backend->requests[2].restore);
    // Only the damaged items are to go; a plain removal would delete the whole point, including
    // items that can still be restored.
    EXPECT_TRUE(m_backend->requests[2].damagedOnly);
    EXPECT_EQ(m_backend->requests[2].unit, units[1]);
    // Unlike an expiry deletion, this one was confirmed by the user, so it titles the button like
    // any other batch.
    EXPECT_EQ(m_tool->removeButton()->text(), QStringLiteral("Stop"));
    // The deletion ends, and its progress with it: the tests after this one
    // find no batch running.
    m_backend->answer(2);
    m_scheduler.runPending();
    OPXAlertPresenter::setObserver({});
    OPXAlertPresenter::clearAnswers();
    QVFilesBackupUnit::setDamaged(units[1], false);
}

TEST_F(FileBackupsToolTest, TheConfirmationsAskWithTheQuestionIcon)
{
    list(1);
    m_tool->segmentedControl()->setState(OPXThreeStatePopup::On);
    m_tool->checkUncheck();
    QList<QMessageBox::Icon> icons;
    OPXAlertPresenter::setObserver([&icons](OPXAlert *alert) { icons.append(alert->icon()); });
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn); // "Cancel"
    m_tool->restoreCheckedBackups();
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn);
    m_tool->removeCheckedBackups();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(icons, (QList<QMessageBox::Icon>{QMessageBox::Question, QMessageBox::Question}));
    // Waits until both answers have been taken; before that, an empty request list would not prove
    // that Cancel was respected.
    EXPECT_TRUE(QTest::qWaitFor([] { return OPXAlertPresenter::queuedAnswerCount() == 0; }, 2000));
    EXPECT_TRUE(m_backend->requests.isEmpty()) << "both were declined";
    OPXAlertPresenter::setObserver({});
    OPXAlertPresenter::clearAnswers();
}

// --- A batch takes the units confirmed and locks the list until it ends -------

TEST_F(FileBackupsToolTest, ABatchTakesTheUnitsCheckedAtTheConfirmationAndLocksTheListUntilItEnds)
{
    const auto units = list(3);
    units[0]->setSelectionState(1);
    units[1]->setSelectionState(1);
    m_tool->checkUncheckConcreteItem();

    // Hands over the two checked units of the three.
    m_tool->removeCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    ASSERT_EQ(m_backend->requests.size(), 2);
    EXPECT_FALSE(m_tool->tableView()->isEnabled());
    EXPECT_FALSE(m_tool->searchTextField()->isEnabled());
    EXPECT_FALSE(m_tool->segmentedControl()->isEnabled());

    // A check changed meanwhile and a second confirmation hand nothing more over.
    units[2]->setSelectionState(1);
    // Either action has to be refused while a batch runs, even though a newly checked unit is
    // waiting; otherwise the count would rise above 2.
    m_tool->removeCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    m_tool->restoreCheckedBackupsAlertDidEnd(OPXAlertFirstButtonReturn);
    EXPECT_EQ(m_backend->requests.size(), 2);

    m_backend->answer(0);
    m_backend->answer(1);
    // The list unlocks with the last answer itself: the scheduler is not run in this test.
    EXPECT_TRUE(m_tool->tableView()->isEnabled());
    EXPECT_TRUE(m_tool->searchTextField()->isEnabled());
    EXPECT_TRUE(m_tool->segmentedControl()->isEnabled());
    EXPECT_EQ(m_tool->removeButton()->text(), QStringLiteral("Remove"));
}
