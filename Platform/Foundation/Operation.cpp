/*
 * Runs a unit of work once and tracks its state through atomic flags, with one mutex for the
 * callbacks, name and dependencies and another for the worker thread's nice value. start() claims
 * the run, calls main() unless cancelled, then runs the finish listeners, the completion block and
 * finally wakes the waiters, in that order. Callbacks are taken out under the lock and called
 * without it, so they may use the operation's own methods.
 */
#include "Platform/Foundation/Operation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

namespace tw {

namespace {

void setThreadNice(int thread, int nice)
{
    // Failure (no right to lower a nice value) leaves the thread as it is.
    (void)::setpriority(PRIO_PROCESS, id_t(thread), std::clamp(nice, -20, 19));
}

} // namespace

int Operation::niceIncrementForPriority(double priority)
{
    if (!(priority < 0.5)) // also NaN
        return 0;
    priority = std::max(priority, 0.0);
    // Scales 0.5 down to 0 onto 0 to 19: for 0.3 it is 0.2 * 38 = 7.6, rounded to 8.
    return std::min(19, int(std::lround((0.5 - priority) * 38.0)));
}

void Operation::setThreadPriority(double priority)
{
    // Stored before locking, so no change is lost: either the thread is already recorded and is
    // adjusted here, or start() takes the lock later and reads the new value.
    m_threadPriority.store(priority);
    std::lock_guard lock(m_priorityMutex);
    if (m_runningThread != 0)
        setThreadNice(m_runningThread, m_baseNice + niceIncrementForPriority(priority));
}

Operation::Operation() = default;
Operation::~Operation() = default;

bool Operation::claimForQueue()
{
    bool expected = false;
    return !m_started.load() && m_queued.compare_exchange_strong(expected, true);
}

void Operation::start()
{
    bool expected = false;
    // Of several concurrent calls, only the one that flips the flag goes on.
    if (!m_started.compare_exchange_strong(expected, true))
        return;

    if (!m_cancelled.load()) {
        m_executing.store(true);
        // The process's main thread is never niced: it could not get its
        // value back without privileges.
        const int thread = ::gettid() == ::getpid() ? 0 : int(::gettid());
        if (thread != 0) {
            std::lock_guard lock(m_priorityMutex);
            // -1 is a valid nice value as well as getpriority's error result, so errno has to be
            // cleared first and tested afterwards.
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
            m_baseNice = errno == 0 ? nice : 0;
            m_runningThread = thread;
            const int increment = niceIncrementForPriority(m_threadPriority.load());
            if (increment != 0)
                setThreadNice(thread, m_baseNice + increment);
        }
        main();
        if (thread != 0) {
            std::lock_guard lock(m_priorityMutex);
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
            if (errno != 0 || nice != m_baseNice)
                setThreadNice(thread, m_baseNice);
            // Cleared under the lock, so a later setThreadPriority() cannot change a thread that
            // has moved on to other work.
            m_runningThread = 0;
        }
        m_executing.store(false);
    }
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock as the swap: whenFinished() either adds its listener before the
        // swap or sees the flag and calls it itself, so each one runs exactly once.
        m_finished.store(true);
        listeners.swap(m_finishListeners);
    }
    for (const auto &listener : listeners)
        listener();

    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    if (completion)
        completion();

    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a waiter cannot miss the wake-up between testing m_done and
        // going to sleep.
        m_done = true;
    }
    m_doneCondition.notify_all();
}

void Operation::cancel()
{
    // The flag is set first, so the listener already sees the operation as cancelled. Every
    // further cancel() calls the listener again.
    m_cancelled.store(true);
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_cancelListener;
    }
    if (listener)
        listener();
}

void Operation::setCancelListener(std::function<void()> listener)
{
    std::lock_guard lock(m_mutex);
    m_cancelListener = std::move(listener);
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::addDependency(const std::shared_ptr<Operation> &operation)
{
    // An operation that depended on itself would not become ready unless cancelled.
    if (!operation || operation.get() == this)
        return;
    std::lock_guard lock(m_mutex);
    m_dependencies.push_back(operation);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

bool Operation::isReady() const
{
    if (m_cancelled.load())
        return true;
    for (const auto &dependency : dependencies()) {
        if (!dependency->isFinished())
            return false;
    }
    return true;
}

void Operation::whenFinished(std::function<void()> listener)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished.load()) {
            m_finishListeners.push_back(std::move(listener));
            return;
        }
    }
    listener();
}

void Operation::setName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

QString Operation::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(m_mutex);
    m_doneCondition.wait(lock, [this] { return m_done; });
}

BlockOperation::BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

BlockOperation::BlockOperation(std::function<void(BlockOperation &)> block)
    : m_selfBlock(std::move(block))
{
}

void BlockOperation::main()
{
    if (m_selfBlock)
        m_selfBlock(*this);
    else if (m_block)
        m_block();
}

} // namespace tw
