// The batch bookkeeping of File Backups, over a fake store: counting, the
// band's timing, the bar of each batch, the expiry check, skipped units and
// the quit question.

#include "tests/backups/FileBackupsTestSupport.h"
#include "tests/support/TempEnvironment.h"

#include "Classes/AppDelegate/OPXLaunchDecision.h"
#include "Classes/Plugins/FileBackups/QVFileBackupsOperations.h"
#include "Common/LUNProgress.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tw::test;

// Drives a real QVFileBackupsOperations step by step. Requests wait in the fake backend until a
// test calls answer() with their index, and delayed work waits in m_scheduler until runPending(),
// so a test decides the order of events without real delays.
class BackupsOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<FakeBackupsBackend>();
        // Ownership moves to m_operations on the next line; this bare pointer is for inspecting
        // requests and answering them, and is good as long as m_operations is.
        m_backend = backend.get();
        m_operations = std::make_unique<QVFileBackupsOperations>(std::move(backend));
        m_operations->setScheduler(m_scheduler.function());
        // Only the title is kept, so each alert shown is one entry in m_alerts.
        m_operations->reportObject()->setPresenter(
            [this](const QString &title, const QString &, bool) { m_alerts.append(title); });
    }

    TempEnvironment m_env;
    // Declared before m_operations and so destroyed after it, because m_operations holds a
    // function obtained from it.
    ManualScheduler m_scheduler;
    FakeBackupsBackend *m_backend = nullptr;
    std::unique_ptr<QVFileBackupsOperations> m_operations;
    QStringList m_alerts;
};

TEST_F(BackupsOperationsTest, ThreeRestoresWithOneFailureEndInOneAlertAfterTheLastHandler)
{
    const auto units = QList<QVFilesBackupUnitPtr>{makeUnit(1), makeUnit(2), makeUnit(3)};
    m_operations->restoreAndCleanArrayOfFilesBackupUnits(units);
    ASSERT_EQ(m_backend->requests.size(), 3);
    EXPECT_EQ(m_operations->countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser(), 3);
    EXPECT_TRUE(m_operations->restoreAndCleanActionIsPerformingNowWithBackupUnit(units[1]));

    m_backend->answer(0);
    // The true makes this restore fail. One failure among three gives "Partial Success" below.
    m_backend->answer(1, true);
    m_scheduler.runPending(); // the band's start; no report yet
    EXPECT_TRUE(m_alerts.isEmpty());
    m_backend->answer(2);
    // The count falls to 0 with the last answer, but the alert is scheduled and needs another
    // runPending().
    EXPECT_EQ(m_operations->countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser(), 0);
    EXPECT_TRUE(m_operations->operationsInProgress().isEmpty());
    m_scheduler.runPending();
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Partial Success")});
    EXPECT_TRUE(m_backend->droppedDates.isEmpty()) << "units that still have records stay listed";
}

TEST_F(BackupsOperationsTest, TheBandStartsHalfASecondAfterTheFirstOperationAndStopsHalfASecondAfterTheLast)
{
    QSignalSpy starts(m_operations.get(), &QVFileBackupsOperations::bandShouldStart);
    QSignalSpy stops(m_operations.get(), &QVFileBackupsOperations::bandShouldStop);
    m_operations->removeFileBackupUnit(makeUnit(1), false);
    m_operations->removeFileBackupUnit(makeUnit(2), false);
    // The delays are in milliseconds. The second removal raises the count from 1 to 2 and
    // schedules nothing.
    EXPECT_EQ(m_scheduler.delays(), QList<int>{500}) << "only the change to 1 starts the band";
    EXPECT_EQ(starts.count(), 0);
    m_scheduler.runPending();
    EXPECT_EQ(starts.count(), 1);

    m_backend->answer(0);
    // One removal is still under way, so neither the stop nor the report is scheduled yet.
    EXPECT_EQ(m_scheduler.pendingCount(), 0);
    m_backend->answer(1);
    // The band's stop and the report's chooser.
    EXPECT_EQ(m_scheduler.delays(), (QList<int>{500, 300}));
    EXPECT_EQ(stops.count(), 0);
    m_scheduler.runPending();
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Redo point(s) deleted")});
}

TEST_F(BackupsOperationsTest, EachBatchStartsItsBarFromZero)
{
    constexpr qint64 tenMB = 10 * 1000 * 1000;
    m_operations->restoreAndCleanFileBackupUnit(makeUnit(1, tenMB));
    EXPECT_EQ(m_operations->progressMaximum(), tenMB);
    m_backend->answer(0);
    EXPECT_EQ(m_operations->progressValue(), tenMB);
    m_scheduler.runPending();

    m_operations->restoreAndCleanFileBackupUnit(makeUnit(2, tenMB));
    // If the second batch were added to the first, the maximum would be 20,000,000 and the value
    // would start at 10,000,000.
    EXPECT_EQ(m_operations->progressMaximum(), tenMB);
    EXPECT_EQ(m_operations->progressValue(), 0);
    // The batch ends, and its progress with it: the tests after this one
    // find no restore running.
    m_backend->answer(1);
    m_scheduler.runPending();
}

TEST_F(BackupsOperationsTest, TheExpiryTickDeletesExpiredUnitsButSkipsOnesAlreadyInProgress)
{
    const auto restoring = makeUnit(1);
    const auto expired = makeUnit(2);
    m_operations->restoreAndCleanFileBackupUnit(restoring);
    // The unit being restored is listed as expired too, so the tick has to leave it out by itself.
    m_backend->expired = {restoring, expired};

    EXPECT_EQ(m_operations->expiryTimer()->interval(), 60 * 1000);
    EXPECT_FALSE(m_operations->expiryTimer()->isActive());
    m_operations->startTimerForCheckBackupsCreationDate();
    EXPECT_TRUE(m_operations->expiryTimer()->isActive());
    EXPECT_FALSE(m_operations->expiryTimer()->isSingleShot());
    // Emits the timer's signal directly, so the handler runs at once and not after 60 seconds.
    QMetaObject::invokeMethod(m_operations->expiryTimer(), "timeout", Qt::DirectConnection);

    ASSERT_EQ(m_backend->requests.size(), 2) << "the unit being restored is not deleted as well";
    // Index 0 is the restore from the start of the test, so the tick's deletion is at index 1.
    EXPECT_FALSE(m_backend->requests[1].restore);
    EXPECT_EQ(m_backend->requests[1].unit, expired);
    EXPECT_EQ(m_operations->countOfPerformedOperationsWithFilesBackupsInitiatedByTheUser(), 2);

    // The same unit asked for again by the user is skipped too.
    m_operations->removeFileBackupUnit(expired, false);
    EXPECT_EQ(m_backend->requests.size(), 2);

    m_backend->answer(0);
    m_backend->answer(1);
    m_scheduler.runPending();
    // A second round covers work that was scheduled while the first one ran.
    m_scheduler.runPending();
    // The restore and the expiry deletion overlap, so they count as one batch and end in one
    // alert.
    EXPECT_EQ(m_alerts, QStringList{QStringLiteral("Complete")});
}

TEST_F(BackupsOperationsTest, AUnitARemovalIsStillFillingIsLeftAloneUntilItsRemovalEnds)
{
    // The manager marks the units it makes; the removal that fills one clears
    // the mark when it ends, also when its items failed.
    tw::UserDefaults defaults(QStringLiteral("test.backups.busy"));
    QVFileBackupsStorage storage(defaults, nullptr);
    QVFileBackupsManager manager(&storage);
    // The manager hands the unit out already marked busy, before any removal has put something in
    // it. A unit from makeUnit() has no mark.
    const auto filling = manager.createBackupForPlugin({QStringLiteral("DiskUsage"), QStringLiteral("Disk Usage"), {}});
    const auto other = makeUnit(2);
    EXPECT_TRUE(QVFilesBackupUnit::isBusy(filling));
    EXPECT_FALSE(QVFilesBackupUnit::isBusy(other));

    m_backend->expired = {filling, other};
    // Three attempts on the busy unit follow: the expiry check, a restore and a removal. None may
    // reach the backend, so the single request is the expiry deletion of the other unit.
    m_operations->checkBackupsCreationDateAndRemoveBackupsIfNeed();
    m_operations->restoreAndCleanFileBackupUnit(filling);
    m_operations->removeFileBackupUnit(filling, false);
    ASSERT_EQ(m_backend->requests.size(), 1);
    EXPECT_EQ(m_backend->requests[0].unit, other);

    FakeRemovalRequests requests;
    // The same path as the checked item below, so the removal's only item fails.
    requests.failingPaths.insert(QStringLiteral("/nowhere/a"));
    auto removal = std::make_shared<OPXBaseRemovingOperation>();
    removal->setNeedBackup(true);
    removal->setBackupUnit(filling);
    removal->setCheckedItems({OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/nowhere/a")),
                                                                QStringLiteral("a"), 1)});
    bool completed = false;
    removal->setCompletionHandler([&completed](const QDateTime &) { completed = true; });
    tw::OperationQueue queue;
    queue.addOperation(removal);
    ASSERT_TRUE(QTest::qWaitFor([&completed] { return completed; }, 60000));
    // The completion handler may run before the operation has fully ended, so the queue is drained
    // before the mark is read.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(QVFilesBackupUnit::isBusy(filling));
    m_operations->restoreAndCleanFileBackupUnit(filling);
    ASSERT_EQ(m_backend->requests.size(), 2);
    EXPECT_EQ(m_backend->requests[1].unit, filling);
    // Answering both requests ends the restore, so its progress doesn't stay behind for later
    // tests.
    m_backend->answer(0);
    m_backend->answer(1);
}

TEST_F(BackupsOperationsTest, AUnitLeftWithoutRecordsIsDroppedFromTheList)
{
    // The size of -1 stands for a unit without records. Once its restore is answered it is
    // dropped, while the units in the first test still have records and stay listed.
    const auto empty = makeUnit(5, -1);
    QSignalSpy dropped(m_operations.get(), &QVFileBackupsOperations::unitDropped);
    m_operations->restoreAndCleanFileBackupUnit(empty);
    m_backend->answer(0);
    // The backend is told which unit to drop by its creation date.
    EXPECT_EQ(m_backend->droppedDates, QList<QDateTime>{empty->creationDate()});
    EXPECT_EQ(dropped.count(), 1);
}

TEST_F(BackupsOperationsTest, QuittingWhileARestoreRunsAsksFirst)
{
    m_operations->restoreAndCleanFileBackupUnit(makeUnit(1));
    // The current progress is found through a static call and not through m_operations, so a
    // restore left running by another test could be picked up here. That is why these tests answer
    // their requests before they end.
    const auto current = LUNProgress::currentProgress();
    EXPECT_FALSE(current->isCancellable());
    EXPECT_TRUE(OPXShouldShowProgressAlert(current->isCancellable(), current->fractionCompleted()));

    m_backend->answer(0);
    // The progress may leave the registry only after the answer has returned, so the test waits
    // until none is left.
    EXPECT_TRUE(QTest::qWaitFor([] { return LUNProgress::registeredProgresses().isEmpty(); }, 60000));
}
