#include "Platform/Foundation/OperationQueue.h"

#include "Platform/Foundation/Dispatch.h"

#include <QCoreApplication>

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tw {

namespace {

int defaultConcurrency()
{
    return std::max(1, QThread::idealThreadCount());
}

// Waiting operations in the order they start: highest priority first, then
// in order of addition. The priority is read when the operation is added.
using WaitingKey = std::pair<int, quint64>; // (minus the priority, sequence)

} // namespace

// Every added operation submits one runnable to the pool; a runnable, when a
// worker picks it up, takes the first waiting operation that is ready (the
// very first unless some wait for dependencies). The pool's thread limit is
// the concurrency limit.
struct OperationQueue::Private {
    mutable std::mutex mutex;
    std::condition_variable allDone;
    QString name;
    int maxConcurrent = defaultConcurrency();
    std::map<WaitingKey, std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> running;
    quint64 nextSequence = 0;
    int unfinished = 0;
    int idleRunnables = 0; // runnables that found no ready operation
    QThreadPool pool;

    std::shared_ptr<Operation> takeNext()
    {
        std::lock_guard lock(mutex);
        auto best = std::find_if(waiting.begin(), waiting.end(),
                                 [](const auto &entry) { return entry.second->isReady(); });
        if (best == waiting.end()) {
            // Every waiting operation waits for a dependency; one runnable is
            // started again when a dependency finishes.
            if (!waiting.empty())
                ++idleRunnables;
            return nullptr;
        }
        auto op = std::move(best->second);
        waiting.erase(best);
        running.push_back(op);
        return op;
    }

    void runOne()
    {
        auto op = takeNext();
        if (!op)
            return;
        op->start();
        {
            std::lock_guard lock(mutex);
            std::erase(running, op);
            --unfinished;
        }
        allDone.notify_all();
        wakeIdle();
    }

    // Restarts the runnables that found nothing ready: something may be now.
    void wakeIdle()
    {
        int count = 0;
        {
            std::lock_guard lock(mutex);
            count = idleRunnables;
            idleRunnables = 0;
        }
        for (int i = 0; i < count; ++i)
            pool.start([this] { runOne(); });
    }
};

OperationQueue::OperationQueue(QString name) : d(std::make_shared<Private>())
{
    d->name = std::move(name);
    d->pool.setMaxThreadCount(d->maxConcurrent);
    d->pool.setExpiryTimeout(10000);
    if (!d->name.isEmpty())
        d->pool.setObjectName(d->name);
}

OperationQueue::~OperationQueue()
{
    waitUntilAllOperationsAreFinished();
    d->pool.waitForDone();
}

QString OperationQueue::name() const
{
    std::lock_guard lock(d->mutex);
    return d->name;
}

void OperationQueue::setName(const QString &name)
{
    std::lock_guard lock(d->mutex);
    d->name = name;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(d->mutex);
    d->maxConcurrent = count < 1 ? defaultConcurrency() : count;
    d->pool.setMaxThreadCount(d->maxConcurrent);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->maxConcurrent;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation || !operation->claimForQueue())
        return;
    // A dependency finishing (on any queue) or a cancel may make the
    // operation ready while every runnable has given up on it.
    const std::weak_ptr<Private> weak = d;
    auto wake = [weak] {
        if (auto alive = weak.lock())
            alive->wakeIdle();
    };
    for (const auto &dependency : operation->dependencies())
        dependency->whenFinished(wake);
    operation->setCancelListener(wake);
    {
        std::lock_guard lock(d->mutex);
        const WaitingKey key{-int(operation->queuePriority()), d->nextSequence++};
        d->waiting.emplace(key, std::move(operation));
        ++d->unfinished;
    }
    Private *p = d.get(); // the destructor waits for every runnable
    d->pool.start([p] { p->runOne(); });
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    auto op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

void OperationQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<Operation>> operations;
    {
        std::lock_guard lock(d->mutex);
        for (auto &[key, waiting] : d->waiting)
            operations.push_back(waiting);
        operations.insert(operations.end(), d->running.begin(), d->running.end());
    }
    // Outside the lock: a cancel wakes the queue, which takes it.
    for (auto &op : operations)
        op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(d->mutex);
    auto *app = QCoreApplication::instance();
    if (!app || !dispatch::isMainThread()) {
        d->allDone.wait(lock, [this] { return d->unfinished == 0; });
        return;
    }
    // On the main thread an operation may itself be waiting for main-thread
    // work (dispatch::mainSync): run that work while waiting, or each side
    // would wait for the other for ever.
    while (d->unfinished != 0) {
        if (d->allDone.wait_for(lock, std::chrono::milliseconds(10), [this] { return d->unfinished == 0; }))
            break;
        lock.unlock();
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        lock.lock();
    }
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->unfinished;
}

} // namespace tw
