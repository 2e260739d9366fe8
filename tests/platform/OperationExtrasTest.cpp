/*
 * Checks two features of operations: a thread priority that can change while the block runs, and
 * dependencies that hold back a start. The priority test moves a shared step counter in turns
 * between the test thread and the running block, so that each measurement follows the change it is
 * meant to see. The dependency test records the order in which blocks run, across two queues and
 * with cancelled operations among them.
 */
#include "Platform/Foundation/Operation.h"
#include "Platform/Foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

TEST(OperationThreadPriorityTest, NiceFollowsThePriorityWhileRunning)
{
    EXPECT_EQ(tw::Operation::niceIncrementForPriority(0.5), 0);
    EXPECT_EQ(tw::Operation::niceIncrementForPriority(0.9), 0);
    // Fits a straight line from 0 at priority 0.5 to 19 at 0.0, which gives 15.2 here. Priorities
    // above 0.5 add nothing, and those below 0.0 count as 0.0.
    EXPECT_EQ(tw::Operation::niceIncrementForPriority(0.1), 15);
    EXPECT_EQ(tw::Operation::niceIncrementForPriority(0.0), 19);
    EXPECT_EQ(tw::Operation::niceIncrementForPriority(-3.0), 19);

    std::mutex mutex;
    std::condition_variable changed;
    int step = 0; // 1: started, 2: lowered, 3: measured, 4: raised, 5: measured
    int base = 0, lowered = 0, raised = 0;
    // Compares with >=, so a step that was passed before the wait began still counts. Gives up
    // with false after ten seconds instead of hanging.
    auto waitFor = [&](int wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return step >= wanted; });
    };
    auto advance = [&] {
        {
            std::lock_guard lock(mutex);
            ++step;
        }
        changed.notify_all();
    };
    auto op = std::make_shared<tw::BlockOperation>([&] {
        // On Linux the nice value belongs to the thread and 0 means the calling one, so it has to
        // be read inside the block.
        base = ::getpriority(PRIO_PROCESS, 0);
        advance();
        if (!waitFor(2))
            return;
        lowered = ::getpriority(PRIO_PROCESS, 0);
        advance();
        if (!waitFor(4))
            return;
        raised = ::getpriority(PRIO_PROCESS, 0);
        advance();
    });
    tw::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(waitFor(1));
    op->setThreadPriority(0.1);
    advance();
    ASSERT_TRUE(waitFor(3));
    // Nice values stop at 19: a base of 0 gives 15, but a base of 10 gives 19 and not 25.
    EXPECT_EQ(lowered, std::min(19, base + 15));
    op->setThreadPriority(0.5);
    advance();
    ASSERT_TRUE(waitFor(5));
    if (::geteuid() == 0) { // only a privileged process may lower a nice value again
        EXPECT_EQ(raised, base);
    }
    op->waitUntilFinished();
}


TEST(OperationDependencyTest, StartsOnlyAfterEveryDependencyFinishedOrWasCancelled)
{
    std::mutex mutex;
    QStringList order;
    auto record = [&](const char *name) {
        std::lock_guard lock(mutex);
        order.append(QString::fromLatin1(name));
    };
    tw::OperationQueue queue;
    tw::OperationQueue other;
    other.setMaxConcurrentOperationCount(1);
    auto slow = std::make_shared<tw::BlockOperation>([&] {
        // The delay makes slow the last dependency to finish, so a start that ignored the other
        // queue would show in the order.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        record("slow");
    });
    auto quick = std::make_shared<tw::BlockOperation>([&] { record("quick"); });
    auto cancelled = std::make_shared<tw::BlockOperation>([&] { record("cancelled"); });
    auto last = std::make_shared<tw::BlockOperation>([&] { record("last"); });
    last->addDependency(slow);
    last->addDependency(quick);
    last->addDependency(cancelled);
    // Cancelled before it is queued: its block never runs, yet it must not hold up last. That
    // leaves three recorded names out of four.
    cancelled->cancel();
    queue.addOperation(last); // added first, still waits
    other.addOperation(slow); // on another queue
    queue.addOperation(quick);
    queue.addOperation(cancelled);
    last->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();
    other.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order.last(), QStringLiteral("last"));
    EXPECT_FALSE(order.contains(QStringLiteral("cancelled")));

    // A cancelled operation leaves the queue although its dependency never runs.
    auto never = std::make_shared<tw::BlockOperation>([] {});
    auto waiting = std::make_shared<tw::BlockOperation>([&] { record("waiting"); });
    waiting->addDependency(never);
    queue.addOperation(waiting);
    waiting->cancel();
    waiting->waitUntilFinished();
    EXPECT_FALSE(order.contains(QStringLiteral("waiting")));
}
