#include "Platform/Foundation/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tw::dispatch {

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void mainAsync(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        // The application has ended (a background thread finishing at exit):
        // nothing is left to run it, and the loggers may be gone too.
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void mainSync(std::function<void()> work)
{
    if (isMainThread()) {
        work();
        return;
    }
    auto *app = QCoreApplication::instance();
    if (!app) {
        // The application has ended (a background thread finishing at exit):
        // nothing is left to run it, and the loggers may be gone too.
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
}

void after(int milliseconds, QObject *context, std::function<void()> work)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    auto schedule = [milliseconds, guard, hasContext, work = std::move(work)]() mutable {
        QObject *target = hasContext ? guard.data() : QCoreApplication::instance();
        if (!target)
            return;
        QTimer::singleShot(std::max(0, milliseconds), target, std::move(work));
    };
    // Timers belong to the thread that starts them: start this one on the main thread.
    if (isMainThread())
        schedule();
    else
        mainAsync(std::move(schedule));
}

struct SerialQueue::Private {
    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> items;
    bool stopping = false;
    std::thread worker;
    std::thread::id workerId;

    void run()
    {
        for (;;) {
            std::function<void()> item;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !items.empty(); });
                if (items.empty())
                    return; // stopping, and nothing left
                item = std::move(items.front());
                items.pop_front();
            }
            item();
        }
    }
};

SerialQueue::SerialQueue(QString label) : d(std::make_shared<Private>())
{
    d->label = std::move(label);
    // The worker holds the state too, so a queue destroyed from inside its own
    // work item (the thread is then detached) leaves it valid.
    d->worker = std::thread([self = d] { self->run(); });
    d->workerId = d->worker.get_id();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->worker.get_id() == std::this_thread::get_id())
        d->worker.detach(); // destroyed from its own work item
    else
        d->worker.join();
}

QString SerialQueue::label() const
{
    return d->label;
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == d->workerId;
}

void SerialQueue::async(std::function<void()> work)
{
    if (!work)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->items.push_back(std::move(work));
    }
    d->wake.notify_one();
}

void SerialQueue::sync(std::function<void()> work)
{
    if (!work)
        return;
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCondition.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
}

} // namespace tw::dispatch
