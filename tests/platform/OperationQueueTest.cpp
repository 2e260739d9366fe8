/*
 * Exercises the operation queue and the dispatch helpers with real threads. Most queue tests hold
 * or slow down operations with sleeps or a release flag, so that limits, priorities and cancelling
 * act on a known backlog, and then wait for the queue to drain before they read the results. Work
 * aimed at the main thread runs only when that thread turns its event loop or waits in a call that
 * does this work itself. For that reason the tests spin instead of blocking where a worker needs
 * the main thread.
 */
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tw::BlockOperation;
using tw::Operation;
using tw::OperationQueue;

namespace {

// Waits on the main thread's event loop until `done` or the time runs out.
bool spinUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    // Asks once more, so a condition that came true just as the time ran out still counts.
    return done();
}

} // namespace

TEST(OperationQueueTest, NeverRunsMoreThanTheLimit)
{
    for (int limit : {1, 3}) {
        SCOPED_TRACE(limit);
        OperationQueue queue(QStringLiteral("limit"));
        queue.setMaxConcurrentOperationCount(limit);
        std::atomic<int> running{0}, peak{0}, done{0};
        for (int i = 0; i < 12; ++i) {
            queue.addOperationWithBlock([&] {
                const int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless another thread has already stored more. A failed
                // exchange reloads seen: with now at 2 and seen at 1, a peak that has become 3
                // meanwhile ends the loop.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
                std::this_thread::sleep_for(15ms);
                --running;
                ++done;
            });
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(done.load(), 12);
        // Equality checks both sides: the limit is not exceeded, and the queue does reach it with
        // 12 operations of 15 ms each.
        EXPECT_EQ(peak.load(), limit);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueueTest, CancelledOperationsSkipMainButComplete)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<bool> release{false};
    std::atomic<bool> firstSawCancel{false}, firstStarted{false};
    auto first = std::make_shared<BlockOperation>([&](BlockOperation &self) {
        firstStarted = true;
        // Holds the queue's single slot, so the four operations added later are still waiting when
        // the cancel comes.
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        firstSawCancel = self.isCancelled();
    });
    std::atomic<int> mainsRun{0}, completions{0};
    std::vector<std::shared_ptr<Operation>> waiting;
    queue.addOperation(first);
    for (int i = 0; i < 4; ++i) {
        auto op = std::make_shared<BlockOperation>([&] { ++mainsRun; });
        // A raw pointer, because an operation that held a shared pointer to itself in its
        // completion block would keep itself alive. The waiting vector owns the operations until
        // the test ends.
        op->setCompletionBlock([&, raw = op.get()] {
            EXPECT_TRUE(raw->isFinished());
            EXPECT_TRUE(raw->isCancelled());
            ++completions;
        });
        waiting.push_back(op);
        queue.addOperation(op);
    }
    EXPECT_EQ(queue.operationCount(), 5);
    // The first operation must be running before the cancel; otherwise it would be skipped like
    // the others and never look at its flag.
    ASSERT_TRUE(spinUntil([&] { return firstStarted.load(); }));
    EXPECT_TRUE(first->isExecuting());
    queue.cancelAllOperations();
    // Released only after the cancel, so the first operation is sure to read isCancelled with the
    // flag set.
    release = true;
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(firstSawCancel.load()); // running operations are told, not stopped
    EXPECT_EQ(mainsRun.load(), 0);
    EXPECT_EQ(completions.load(), 4);
    for (auto &op : waiting) {
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->isExecuting());
    }
}

TEST(OperationQueueTest, WaitingOperationsStartByPriorityThenOrder)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<bool> release{false};
    // Occupies the only slot until all five are queued; without it the early ones could run before
    // the higher priorities arrive.
    queue.addOperationWithBlock([&] {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    std::mutex mutex;
    QStringList order;
    auto add = [&](const QString &name, Operation::Priority priority) {
        // The name is copied, since the block runs after add has returned.
        auto op = std::make_shared<BlockOperation>([&, name] {
            std::lock_guard lock(mutex);
            order << name;
        });
        op->setQueuePriority(priority);
        queue.addOperation(op);
    };
    add(QStringLiteral("low"), Operation::Priority::Low);
    add(QStringLiteral("normal1"), Operation::Priority::Normal);
    add(QStringLiteral("veryHigh"), Operation::Priority::VeryHigh);
    add(QStringLiteral("normal2"), Operation::Priority::Normal);
    add(QStringLiteral("veryLow"), Operation::Priority::VeryLow);
    release = true;
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (QStringList{QStringLiteral("veryHigh"), QStringLiteral("normal1"),
                                  QStringLiteral("normal2"), QStringLiteral("low"),
                                  QStringLiteral("veryLow")}));
}

TEST(OperationQueueTest, OperationRunsOnceAndCanBeAwaited)
{
    OperationQueue a, b;
    std::atomic<int> runs{0};
    std::atomic<bool> completed{false};
    auto op = std::make_shared<BlockOperation>([&] {
        std::this_thread::sleep_for(20ms);
        ++runs;
    });
    op->setCompletionBlock([&] { completed = true; });
    a.addOperation(op);
    b.addOperation(op); // already queued elsewhere: ignored
    op->waitUntilFinished();
    EXPECT_TRUE(completed.load()); // completion has returned once the wait ends
    EXPECT_TRUE(op->isFinished());
    // Adding a finished operation must not run it again, so the count stays at 1 after three adds.
    a.addOperation(op);
    a.waitUntilAllOperationsAreFinished();
    b.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs.load(), 1);
}

TEST(DispatchTest, MainQueueAndSerialQueue)
{
    EXPECT_TRUE(tw::dispatch::isMainThread());
    QThread *mainThread = QThread::currentThread();

    // mainAsync and mainSync from a worker land on the main thread, in order.
    std::vector<int> order;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        EXPECT_FALSE(tw::dispatch::isMainThread());
        tw::dispatch::mainAsync([&] { order.push_back(1); });
        // Blocks the worker until the main thread has run the item. Once workerDone is set both
        // numbers are in, and as order is touched on the main thread alone it needs no lock.
        tw::dispatch::mainSync([&] {
            EXPECT_EQ(QThread::currentThread(), mainThread);
            order.push_back(2);
        });
        workerDone = true;
    });
    // The loop must turn before the join: joining first would leave the worker stuck in mainSync
    // and the main thread stuck waiting for it.
    ASSERT_TRUE(spinUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // after() runs later on the main thread, and not once its context is gone.
    bool fired = false, orphanFired = false;
    auto context = std::make_unique<QObject>();
    tw::dispatch::after(10, nullptr, [&] { fired = true; });
    tw::dispatch::after(10, context.get(), [&] { orphanFired = true; });
    context.reset();
    ASSERT_TRUE(spinUntil([&] { return fired; }));
    // Both timers have the same delay, so one more turn gives the orphan a chance to fire if it
    // was not dropped with its context.
    QCoreApplication::processEvents();
    EXPECT_FALSE(orphanFired);

    // A serial queue runs one item at a time, in order; sync from inside runs inline.
    tw::dispatch::SerialQueue serial(QStringLiteral("serial"));
    std::vector<int> items;
    std::atomic<int> inside{0};
    bool overlap = false;
    for (int i = 0; i < 20; ++i) {
        serial.async([&, i] {
            // More than one inside at a time means that two items overlapped.
            if (++inside > 1)
                overlap = true;
            items.push_back(i);
            --inside;
        });
    }
    bool nested = false;
    // Goes in behind the 20 items, so they have all run when it returns, and items can be read
    // without a lock. The inner sync would wait for itself if it were queued.
    serial.sync([&] {
        EXPECT_TRUE(serial.isCurrent());
        serial.sync([&] { nested = true; });
    });
    EXPECT_TRUE(nested);
    EXPECT_FALSE(overlap);
    ASSERT_EQ(items.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(items[size_t(i)], i);
}

// The main thread waiting for a queue whose operation needs the main thread
// (a teardown while a scan reports back) finishes instead of hanging.
TEST(OperationQueueTest, MainThreadWaitRunsMainThreadWorkOfTheOperations)
{
    OperationQueue queue;
    std::atomic<bool> ranOnMain{false};
    queue.addOperation(std::make_shared<BlockOperation>([&] {
        // Gives the main thread time to enter its wait, so the call back to it arrives while it is
        // blocked there.
        std::this_thread::sleep_for(20ms);
        tw::dispatch::mainSync([&] { ranOnMain = tw::dispatch::isMainThread(); });
    }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ranOnMain.load());
}
