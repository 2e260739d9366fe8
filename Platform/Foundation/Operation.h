#pragma once
// A unit of work for an OperationQueue. Subclasses implement main(), which
// runs on one of the queue's worker threads and should look at isCancelled()
// where it can stop early. An operation runs at most once.
//
// States: ready -> executing -> finished, or straight to finished when it was
// cancelled before it started (main() is then skipped). The completion block
// runs on the thread that ran the operation, after main() (or after the
// skip), with isFinished() already true; waitUntilFinished() returns once the
// completion block has returned too.
//
// Operations are shared: the queue keeps its reference until the operation has
// finished, so the caller may drop its own at once.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tw {

class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class Priority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation();
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    virtual void main() = 0;

    // Runs the operation on the calling thread (the queue calls this). Does
    // nothing when the operation has already started.
    void start();

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }

    void setCompletionBlock(std::function<void()> block);

    // The operation starts only once each dependency has finished (a
    // cancelled dependency finishes too). Add dependencies before adding the
    // operation to a queue; a dependency may run on another queue. A
    // cancelled operation does not wait for its dependencies.
    void addDependency(const std::shared_ptr<Operation> &operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;
    bool isReady() const;

    // The queue orders operations waiting to run by this, highest first, and
    // in order of addition among equals. Set it before adding the operation.
    void setQueuePriority(Priority priority) { m_queuePriority.store(priority); }
    Priority queuePriority() const { return m_queuePriority.load(); }

    // 0 (lowest) .. 1 (highest; 0.5 is the default), applied to the worker
    // thread while main() runs, also when set during the run: below 0.5 the
    // thread's nice value rises above what it was (0.1 gives +15, 0 gives
    // +19); from 0.5 up it keeps its own. The thread gets its value back when
    // main() returns. Best effort: an unprivileged process cannot lower a nice
    // value it raised, so a later rise of the priority (or the return) may
    // leave the thread nicer than asked until the queue retires it.
    void setThreadPriority(double priority);
    double threadPriority() const { return m_threadPriority.load(); }
    // The nice value that a priority asks for, relative to the thread's own.
    static int niceIncrementForPriority(double priority);

    void setName(const QString &name);
    QString name() const;

    // Blocks until the operation has finished (completion block included).
    // Never call it from the operation's own main() or completion block.
    void waitUntilFinished();

private:
    friend class OperationQueue;
    bool claimForQueue(); // false when the operation is already on a queue or started
    // Called once the operation has finished (right away when it has).
    void whenFinished(std::function<void()> listener);
    void setCancelListener(std::function<void()> listener);

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_queued{false};
    std::atomic<Priority> m_queuePriority{Priority::Normal};
    std::atomic<double> m_threadPriority{0.5};
    std::mutex m_priorityMutex; // guards the two below
    int m_runningThread = 0;    // kernel thread id while main() runs
    int m_baseNice = 0;         // that thread's nice value before main()

    mutable std::mutex m_mutex;
    std::condition_variable m_doneCondition;
    bool m_done = false; // finished and completion block returned
    std::function<void()> m_completion;
    QString m_name;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::function<void()>> m_finishListeners;
    std::function<void()> m_cancelListener;
};

// An operation that runs a function. The second form receives the operation
// itself, so that the function can check isCancelled().
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block);
    explicit BlockOperation(std::function<void(BlockOperation &)> block);
    void main() override;

private:
    std::function<void()> m_block;
    std::function<void(BlockOperation &)> m_selfBlock;
};

} // namespace tw
