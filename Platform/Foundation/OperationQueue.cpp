#include "Platform/Foundation/OperationQueue.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tw {

namespace {

int defaultConcurrency()
{
    return std::max(1, QThread::idealThreadCount());
}

struct Waiting {
    std::shared_ptr<Operation> operation;
    quint64 sequence;
};

} // namespace

// Every added operation submits one runnable to the pool; a runnable, when a
// worker picks it up, takes whichever waiting operation comes first by
// priority at that moment. The pool's thread limit is the concurrency limit.
struct OperationQueue::Private {
    mutable std::mutex mutex;
    std::condition_variable allDone;
    QString name;
    int maxConcurrent = defaultConcurrency();
    std::vector<Waiting> waiting;
    std::vector<std::shared_ptr<Operation>> running;
    quint64 nextSequence = 0;
    int unfinished = 0;
    QThreadPool pool;

    std::shared_ptr<Operation> takeNext()
    {
        std::lock_guard lock(mutex);
        if (waiting.empty())
            return nullptr;
        auto best = std::min_element(waiting.begin(), waiting.end(),
                                     [](const Waiting &a, const Waiting &b) {
            const int pa = int(a.operation->queuePriority());
            const int pb = int(b.operation->queuePriority());
            return pa != pb ? pa > pb : a.sequence < b.sequence;
        });
        auto op = best->operation;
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
    {
        std::lock_guard lock(d->mutex);
        d->waiting.push_back({std::move(operation), d->nextSequence++});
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
    std::lock_guard lock(d->mutex);
    for (auto &w : d->waiting)
        w.operation->cancel();
    for (auto &op : d->running)
        op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(d->mutex);
    d->allDone.wait(lock, [this] { return d->unfinished == 0; });
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->unfinished;
}

} // namespace tw
