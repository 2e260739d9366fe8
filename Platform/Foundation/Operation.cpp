#include "Platform/Foundation/Operation.h"

#include <QThread>
#include <algorithm>

namespace tw {

namespace {

QThread::Priority threadPriorityFor(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (value < 0.2)
        return QThread::LowestPriority;
    if (value < 0.4)
        return QThread::LowPriority;
    if (value <= 0.6)
        return QThread::NormalPriority;
    if (value <= 0.8)
        return QThread::HighPriority;
    return QThread::HighestPriority;
}

} // namespace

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
    if (!m_started.compare_exchange_strong(expected, true))
        return;

    if (!m_cancelled.load()) {
        m_executing.store(true);
        QThread *thread = QThread::currentThread();
        const QThread::Priority before = thread->priority();
        const QThread::Priority wanted = threadPriorityFor(m_threadPriority.load());
        // Only threads started by QThread accept a priority; the main thread
        // reports InheritPriority and is left as it is.
        const bool adjust = before != QThread::InheritPriority && wanted != before;
        if (adjust)
            thread->setPriority(wanted);
        main();
        if (adjust)
            thread->setPriority(before);
        m_executing.store(false);
    }
    m_finished.store(true);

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
        m_done = true;
    }
    m_doneCondition.notify_all();
}

void Operation::cancel()
{
    m_cancelled.store(true);
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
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
