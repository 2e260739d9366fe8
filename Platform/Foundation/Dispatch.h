#pragma once
// Dispatch onto the main thread's event loop and onto serial queues.
//
// The main queue is the Qt main thread (the thread of the QCoreApplication).
// Work sent to it before the application object exists, or after it is gone,
// is dropped with a warning.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tw::dispatch {

bool isMainThread();

// Runs `work` on the main thread's event loop, later, in order of submission.
void mainAsync(std::function<void()> work);
// Runs `work` on the main thread and waits for it; runs it inline when the
// caller is already on the main thread.
void mainSync(std::function<void()> work);
// Runs `work` on the main thread after `milliseconds`, unless `context` (when
// given) has been destroyed by then.
void after(int milliseconds, QObject *context, std::function<void()> work);

// Runs submitted work one item at a time, in order of submission, on a worker
// thread of its own. The destructor runs what is still queued, then stops.
class SerialQueue {
public:
    explicit SerialQueue(QString label = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const;
    void async(std::function<void()> work);
    // Waits until `work` has run on the queue. Called from the queue's own
    // thread (from inside a work item) it runs `work` inline instead of
    // deadlocking.
    void sync(std::function<void()> work);
    // True when the calling thread is this queue's worker.
    bool isCurrent() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace tw::dispatch
