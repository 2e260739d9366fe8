// The removal operation on its own: per-item answers in any order, the
// completion with the restore point's date, and an empty removal.

#include "QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"
#include "Platform/Foundation/OperationQueue.h"

using namespace tw::test;

namespace {

// One operation with its items, plus a record of what its handlers report. The handlers capture
// this, so a run must stay where it was built and outlive the callbacks.
struct RemovalRun {
    std::shared_ptr<OPXBaseRemovingOperation> operation = std::make_shared<OPXBaseRemovingOperation>();
    QStringList finished;
    QList<QDateTime> completions;

    // RemovalRun(3) lists /r/0, /r/1 and /r/2, each of size 1.
    explicit RemovalRun(int items)
    {
        QList<OPXQuickCleanupItem::Ptr> list;
        for (int i = 0; i < items; ++i)
            list.append(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/r/%1").arg(i)), {}, 1));
        operation->setCheckedItems(list);
        // The error is ignored, so finished holds the answered items in order of arrival, whether
        // or not they were removed.
        operation->setDidRemoveHandler([this](const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &) {
            finished.append(item->path());
        });
        operation->setCompletionHandler([this](const QDateTime &date) { completions.append(date); });
    }
};

} // namespace

class QuickCleanupRemoval : public QuickCleanupTest {
protected:
    tw::OperationQueue queue;
};

TEST_F(QuickCleanupRemoval, AnswersInAnyOrderEndWithOneCompletionAfterTheLast)
{
    FakeRemovalRequests requests;
    // Requests wait in held until answer() is called with their position there; answering one does
    // not shift the others.
    requests.holdAnswers = true;
    RemovalRun run(3);
    queue.addOperation(run.operation);
    ASSERT_TRUE(waitFor([&] { return requests.held.size() == 3; }));

    for (const int index : {2, 0}) {
        requests.answer(index);
        EXPECT_TRUE(run.completions.isEmpty());
        EXPECT_FALSE(run.operation->isRemovalFinished());
    }
    requests.answer(1);
    EXPECT_EQ(run.finished, (QStringList{QStringLiteral("/r/2"), QStringLiteral("/r/0"), QStringLiteral("/r/1")}));
    // Checked without waiting: the last answer itself must deliver the single completion before
    // answer() returns.
    ASSERT_EQ(run.completions.size(), 1);
    EXPECT_FALSE(run.completions.first().isValid()); // no restore point
    // The removal counts as finished here already, while isFinished() may follow a little later
    // and is therefore waited for.
    EXPECT_TRUE(run.operation->isRemovalFinished());
    // The worker wakes up at once, without polling.
    ASSERT_TRUE(waitFor([&] { return run.operation->isFinished(); }, 1000));
}

TEST_F(QuickCleanupRemoval, BackupMovesIntoTheUnitAndCompletesWithItsDate)
{
    FakeRemovalRequests requests;
    RemovalRun run(2);
    OPXQuickCleanupPlugin owner;
    run.operation->setNeedBackup(true);
    // The unit and the backup flag are set before the operation is queued, as it may start as soon
    // as it is added. The completion then carries the unit's date.
    run.operation->setBackupUnit(requests.createBackupUnit(owner));
    queue.addOperation(run.operation);
    ASSERT_TRUE(waitFor([&] { return !run.completions.isEmpty(); }));
    EXPECT_EQ(run.completions.first(), requests.unitDate);
    EXPECT_EQ(requests.requests.first().kind, QStringLiteral("backup"));
}

TEST_F(QuickCleanupRemoval, BackupWithoutARestorePointRemovesNothing)
{
    FakeRemovalRequests requests;
    RemovalRun run(2);
    // Backup is asked for but no unit is set. No request may go out, yet both items are still
    // reported and the completion still comes, so a caller waiting for them is not left hanging.
    run.operation->setNeedBackup(true);
    queue.addOperation(run.operation);
    ASSERT_TRUE(waitFor([&] { return !run.completions.isEmpty(); }));
    EXPECT_TRUE(requests.requests.isEmpty());
    EXPECT_EQ(run.finished.size(), 2);
}

TEST_F(QuickCleanupRemoval, NothingToRemoveFinishesAtOnce)
{
    FakeRemovalRequests requests;
    RemovalRun run(0);
    queue.addOperation(run.operation);
    // With no items there is no answer to trigger the end, so the operation has to complete by
    // itself.
    ASSERT_TRUE(waitFor([&] { return run.operation->isFinished() && !run.completions.isEmpty(); }, 2000));
    EXPECT_TRUE(requests.requests.isEmpty());
    // An empty run must not leave its progress behind in the shared list.
    EXPECT_FALSE(LUNProgress::registeredProgresses().contains(run.operation->progress()));
}

TEST_F(QuickCleanupRemoval, EndsWithItsLastAnswerWhateverAScanDoesToTheSharedProgress)
{
    // The cleaner's one progress serves its scans too: a scan started during
    // the removal replaces the counts, larger or smaller.
    for (const qint64 scanTotal : {qint64(100), qint64(0)}) {
        SCOPED_TRACE(scanTotal);
        FakeRemovalRequests requests;
        requests.holdAnswers = true;
        RemovalRun run(2);
        queue.addOperation(run.operation);
        ASSERT_TRUE(waitFor([&] { return requests.held.size() == 2; }));

        // Replaced while both requests are pending. If the end were judged by the progress, a
        // total of 100 would not be reached by two answers, and a total of 0 would be reached too
        // early. The removal has to go by its own count of answers.
        run.operation->progress()->setTotalUnitCount(scanTotal);
        requests.answer(0);
        EXPECT_TRUE(run.completions.isEmpty());
        requests.answer(1);
        EXPECT_EQ(run.finished.size(), 2);
        EXPECT_EQ(run.completions.size(), 1);
        ASSERT_TRUE(waitFor([&] { return run.operation->isFinished(); }, 2000));
    }
}
