/*
 * Checks the counts, fractions, parents, cancelling, pausing and coding of LUNProgress, and the
 * process-wide registry behind its shared current progress. becomeCurrent puts a progress into the
 * registry and resignCurrent takes it out; currentProgress returns one shared object whose
 * fraction, cancel and pause work over the registered members. The registry and the shared object
 * outlive a single test, so one fixture empties the registry afterwards and the other creates the
 * shared object beforehand. The case that needs a process without that object starts this
 * executable again.
 */
#include "Common/LUNProgress.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using Ptr = LUNProgress::Ptr;

Ptr make(qint64 total, qint64 completed)
{
    // The total has to come first, because setting it resets the completed count to 0.
    Ptr p = LUNProgress::progressWithTotalUnitCount(total);
    p->setCompletedUnitCount(completed);
    return p;
}

// Every test leaves the process-wide registry empty.
class LUNProgressSlotTest : public ::testing::Test {
protected:
    // TearDown also runs after a failed ASSERT, so a test that stops early leaves no members
    // behind. A progress registered twice is gone after its first resign.
    void TearDown() override
    {
        for (const Ptr &p : LUNProgress::registeredProgresses())
            p->resignCurrent();
    }
};

// As the application does at start: the shared current progress exists
// before any worker makes a progress, so the progresses below are ordinary.
class LUNProgressTest : public LUNProgressSlotTest {
protected:
    // The result can be dropped: later calls return the same shared object.
    void SetUp() override { LUNProgress::currentProgress(); }
};

} // namespace

// Until something asks for currentProgress(), the first progress made with a
// total stands in as the shared current progress. Whether this process has
// asked already depends on which tests ran before, so the case runs in a
// fresh process of its own (this executable again, on this test alone).
TEST_F(LUNProgressSlotTest, FirstProgressStandsInUntilCurrentProgressIsAsked)
{
    const char freshProcess[] = "TIDEWELL_PROGRESS_FRESH_PROCESS";
    // Without the variable this is the outer run: it starts the child, judges its output and
    // returns before the real checks. The variable also keeps the child from starting a child of
    // its own.
    if (!qEnvironmentVariableIsSet(freshProcess)) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(freshProcess), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Failure messages may come on either channel; merged, they all reach the assertions
        // below.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LUNProgressSlotTest.FirstProgressStandsInUntilCurrentProgressIsAsked")});
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(60000);
        // A hanging child is ended before its output is read, so the failure message can still
        // show how far it got.
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // An exit code of 0 is not enough, since by default a filter that matches nothing also
        // exits with 0. If this test is renamed, the filter above must change with it.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    // This must be the first progress made with a total in the process. Its own counts are 0 of 5,
    // so the 0.25 below can only come from the member's 1 of 4.
    Ptr early = LUNProgress::progressWithTotalUnitCount(5);
    Ptr member = make(4, 1);
    member->becomeCurrent();
    EXPECT_DOUBLE_EQ(early->fractionCompleted(), 0.25); // over the registry

    Ptr shared = LUNProgress::currentProgress();
    EXPECT_NE(shared, early);
    EXPECT_EQ(LUNProgress::currentProgress(), shared);
    EXPECT_DOUBLE_EQ(early->fractionCompleted(), 0.0); // an ordinary progress again
    EXPECT_DOUBLE_EQ(shared->fractionCompleted(), 0.25);
}

TEST_F(LUNProgressTest, FractionOfOneProgress)
{
    struct Row { qint64 total, completed; double fraction; bool indeterminate; };
    // A total of 0 gives 0.0 instead of a division by zero, and a fraction above 1 is not capped:
    // 15 / 10 = 1.5. A negative total or completed count makes the progress indeterminate, yet -1
    // of 10 still yields -0.1.
    const Row rows[] = {
        {0, 0, 0.0, false},
        {0, 7, 0.0, false},
        {10, 0, 0.0, false},
        {10, 15, 1.5, false},
        {4, 1, 0.25, false},
        {4, 4, 1.0, false},
        {-1, 0, 0.0, true},
        {10, -1, -0.1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << "/" << row.completed);
        Ptr p = make(row.total, row.completed);
        EXPECT_DOUBLE_EQ(p->fractionCompleted(), row.fraction);
        EXPECT_EQ(p->isIndeterminate(), row.indeterminate);
    }
}

TEST_F(LUNProgressTest, SettingTheTotalResetsCompletedAndAnnounces)
{
    Ptr p = LUNProgress::progress();
    EXPECT_TRUE(p->isCancellable());
    EXPECT_FALSE(p->isPausable());
    p->setTotalUnitCount(10);
    p->setCompletedUnitCount(7);

    // The spies are attached after the first counts are set, so they record only the changes that
    // follow.
    QSignalSpy total(p.get(), &LUNProgress::totalUnitCountChanged);
    QSignalSpy completed(p.get(), &LUNProgress::completedUnitCountChanged);
    p->setTotalUnitCount(20);
    EXPECT_EQ(p->completedUnitCount(), 0);
    EXPECT_EQ(total.count(), 1);
    EXPECT_EQ(completed.count(), 0); // the reset is silent
    p->setCompletedUnitCount(3);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).toLongLong(), 3);
}

TEST_F(LUNProgressTest, ParentSumsChildren)
{
    Ptr a = make(4, 2);
    Ptr b = make(6, 3);
    Ptr parent = LUNProgress::progressWithSubprogresses({a, b});
    EXPECT_EQ(parent->totalUnitCount(), 10);
    EXPECT_EQ(parent->completedUnitCount(), 5);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.5);

    // The parent follows its children without being told: 2 + 6 = 8 of 10.
    b->setCompletedUnitCount(6);
    EXPECT_EQ(parent->completedUnitCount(), 8);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.8);

    // A parent starts not cancellable; cancelling it does nothing until allowed.
    EXPECT_FALSE(parent->isCancellable());
    parent->cancel();
    EXPECT_FALSE(parent->isCancelled());

    b->cancel();
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.5); // A alone
    EXPECT_EQ(parent->completedUnitCount(), 8);          // the sum still counts B
    a->cancel();
    // With both children cancelled nothing is left to divide by, which gives 0.0.
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 0.0);
}

TEST_F(LUNProgressTest, ListFractionNeverInfinite)
{
    Ptr holder = LUNProgress::progress();
    EXPECT_DOUBLE_EQ(holder->calculateFractionCompletedForProgresses({}), 0.0);
    EXPECT_DOUBLE_EQ(holder->calculateFractionCompletedForProgresses({make(0, 5), make(0, 2)}), 0.0);
    // The totals cancel out, 2 + -2 = 0, while 3 units are completed; dividing would give
    // infinity.
    EXPECT_DOUBLE_EQ(holder->calculateFractionCompletedForProgresses({make(2, 3), make(-2, 0)}), 0.0);
    // A progress listed twice counts twice: (1 + 1 + 2) / (4 + 4 + 2) = 0.4. Counted once it would
    // be 3 / 6 = 0.5.
    Ptr twice = make(4, 1);
    EXPECT_DOUBLE_EQ(holder->calculateFractionCompletedForProgresses({twice, twice, make(2, 2)}), 0.4);
}

TEST_F(LUNProgressTest, ChildOutlivesItsParent)
{
    Ptr child = make(4, 1);
    {
        // This is the test's only pointer to the parent, so the end of the block lets go of it
        // while the child lives on.
        Ptr parent = LUNProgress::progressWithSubprogresses({child});
        child->setCompletedUnitCount(2);
        EXPECT_EQ(parent->completedUnitCount(), 2);
    }
    child->setCompletedUnitCount(3); // must not reach the destroyed parent
    EXPECT_EQ(child->completedUnitCount(), 3);
}

TEST_F(LUNProgressTest, CancelAndPauseRunHandlers)
{
    Ptr p = LUNProgress::progress();
    int cancels = 0, pauses = 0;
    p->setCancellationHandler([&] { ++cancels; });
    p->setPausingHandler([&] { ++pauses; });
    p->cancel();
    // Cancelling again is not ignored: the handler runs for each accepted call.
    p->cancel();
    EXPECT_TRUE(p->isCancelled());
    EXPECT_EQ(cancels, 2);

    p->pause(); // not pausable
    EXPECT_FALSE(p->isPaused());
    EXPECT_EQ(pauses, 0);
    p->setPausable(true);
    p->pause();
    EXPECT_TRUE(p->isPaused());
    // pause() toggles: the second call resumes, and the pausing handler runs for that too, hence
    // 2.
    p->pause();
    EXPECT_FALSE(p->isPaused());
    EXPECT_EQ(pauses, 2);

    Ptr fixed = LUNProgress::progress();
    fixed->setCancellable(false);
    fixed->setCancellationHandler([&] { ++cancels; });
    // A refused cancel neither sets the flag nor runs the handler, so the count stays at 2.
    fixed->cancel();
    EXPECT_FALSE(fixed->isCancelled());
    EXPECT_EQ(cancels, 2);
}

TEST_F(LUNProgressTest, SharedCurrentProgressSpeaksForTheRegistry)
{
    Ptr shared = LUNProgress::currentProgress();
    EXPECT_DOUBLE_EQ(shared->fractionCompleted(), 0.0);
    EXPECT_TRUE(shared->isCancellable());
    // With an empty registry there is nobody to cancel, and the shared progress does not mark
    // itself.
    shared->cancel();
    EXPECT_FALSE(shared->isCancelled());

    Ptr first = make(4, 1);
    Ptr second = make(6, 0);
    first->becomeCurrent();
    second->becomeCurrent();
    // Counts are summed before dividing: (1 + 0) / (4 + 6) = 0.1, not the mean of the two
    // fractions.
    EXPECT_DOUBLE_EQ(shared->fractionCompleted(), 0.1);

    // One member that refuses makes the shared progress refuse: the cancel below does not reach
    // first, though first alone would accept it.
    second->setCancellable(false);
    EXPECT_FALSE(shared->isCancellable());
    shared->cancel();
    EXPECT_FALSE(first->isCancelled());
    second->setCancellable(true);

    // A cancelled member drops out of the fraction, which leaves 1 / 4.
    second->cancel();
    EXPECT_DOUBLE_EQ(shared->fractionCompleted(), 0.25);

    first->becomeCurrent(); // twice: counts twice, one resign removes both
    EXPECT_DOUBLE_EQ(shared->fractionCompleted(), 0.25);
    first->resignCurrent();
    EXPECT_EQ(LUNProgress::registeredProgresses(), QList<Ptr>{second});

    // Cancel and pause pass on to every member; the shared one keeps its own flags.
    Ptr third = make(1, 0);
    // second is still registered and not pausable, but that does not keep the pause from reaching
    // third.
    third->setPausable(true);
    third->becomeCurrent();
    shared->setPausable(true);
    shared->pause();
    EXPECT_TRUE(third->isPaused());
    shared->cancel();
    EXPECT_TRUE(third->isCancelled());
    EXPECT_FALSE(shared->isCancelled());
    // The shared object lives on into later tests, so its flag is put back.
    shared->setPausable(false);
}

// Handlers that resign while the shared progress fans out must not disturb the
// walk: every member is reached once and the registry ends empty.
TEST_F(LUNProgressTest, FanOutSurvivesMembersResigning)
{
    Ptr shared = LUNProgress::currentProgress();
    std::vector<Ptr> members;
    int cancelled = 0;
    for (int i = 0; i < 5; ++i) {
        Ptr p = make(1, 0);
        // The handler is stored in the progress itself; capturing the Ptr would make the progress
        // hold itself alive for good.
        LUNProgress *raw = p.get();
        p->setCancellationHandler([&cancelled, raw, &members] {
            ++cancelled;
            raw->resignCurrent();
            // The first handler already removes the last member, before the walk gets there. That
            // member must still be cancelled, or the count would end below 5.
            members.back()->resignCurrent(); // and another one
        });
        p->becomeCurrent();
        members.push_back(p);
    }
    shared->cancel();
    EXPECT_EQ(cancelled, 5);
    EXPECT_TRUE(LUNProgress::registeredProgresses().isEmpty());

    for (const Ptr &p : members)
        p->becomeCurrent();
    // Resigning the shared progress clears the whole registry, although it is not a member itself
    // here.
    shared->resignCurrent();
    EXPECT_TRUE(LUNProgress::registeredProgresses().isEmpty());

    // The shared progress registered in its own registry is not walked into again.
    shared->becomeCurrent();
    members[0]->becomeCurrent();
    // If the walk entered the shared progress, this cancel would call itself again without end.
    shared->cancel();
    shared->resignCurrent();
    EXPECT_TRUE(LUNProgress::registeredProgresses().isEmpty());
}

TEST_F(LUNProgressTest, CountingFromManyThreads)
{
    // Each child is counted up by two threads, 2 * 2000 = 4000 steps, so a single lost step would
    // leave the parent short of 8000.
    Ptr a = make(4000, 0);
    Ptr b = make(4000, 0);
    Ptr parent = LUNProgress::progressWithSubprogresses({a, b});
    std::vector<std::thread> threads;
    for (const Ptr &child : {a, b, a, b}) {
        // The Ptr is captured by value, so each thread keeps its progress alive whatever happens
        // to the loop variable.
        threads.emplace_back([child] {
            for (int i = 0; i < 2000; ++i) {
                // Reading the count and writing it back are two calls. Holding the progress's own
                // lock over both keeps two threads from storing the same number.
                std::lock_guard lock(*child);
                child->setCompletedUnitCount(child->completedUnitCount() + 1);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(parent->completedUnitCount(), 8000);
    EXPECT_DOUBLE_EQ(parent->fractionCompleted(), 1.0);
}

TEST_F(LUNProgressTest, CodingKeepsTheCounts)
{
    Ptr p = make(8, 3);
    p->setCancellable(false);
    // This cancel is refused and the next one accepted, so the progress is cancelled when it is
    // encoded.
    p->cancel();
    p->setCancellable(true);
    p->cancel();
    QVariantMap coder;
    p->encodeWithCoder(coder);
    // Only the two counts are stored; the copy below gets the flags of a new progress and no
    // handler.
    EXPECT_EQ(coder.size(), 2);

    Ptr copy = LUNProgress::initWithCoder(coder);
    EXPECT_EQ(copy->totalUnitCount(), 8);
    EXPECT_EQ(copy->completedUnitCount(), 3);
    EXPECT_TRUE(copy->isCancellable());
    EXPECT_FALSE(copy->isCancelled());
    EXPECT_FALSE(copy->cancellationHandler());
}
