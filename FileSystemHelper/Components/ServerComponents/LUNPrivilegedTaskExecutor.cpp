/*
 * Serializes allowed commands on a one-at-a-time queue and answers each request through its
 * callback. executeScript resolves a request into steps, enters an operation in m_keyedOperations
 * and queues it; the operation's completion block leads to completeOperation, which replies and
 * removes the entry. State queries and cancellations find the operation through the same map,
 * which m_mutex guards.
 */
#include "LUNPrivilegedTaskExecutor.h"

#include "LUNCommandAllowList.h"
#include "LUNPrivilegedOperation.h"
#include "Platform/Foundation/CommandTable.h"

#include "core/XPC/LUNHelperProtocol.h"

using namespace LUNHelperProtocol;

LUNPrivilegedTaskExecutor &LUNPrivilegedTaskExecutor::sharedExecutor()
{
    static LUNPrivilegedTaskExecutor *executor = new LUNPrivilegedTaskExecutor; // lives until the process ends
    return *executor;
}

LUNPrivilegedTaskExecutor::LUNPrivilegedTaskExecutor() : m_operationQueue(QStringLiteral("LUNPrivilegedTaskExecutor"))
{
    m_operationQueue.setMaxConcurrentOperationCount(1);
}

LUNPrivilegedTaskExecutor::~LUNPrivilegedTaskExecutor()
{
    {
        // Cancelling first keeps the wait below short. The lock has to be released before that
        // wait, because completeOperation takes m_mutex on the queue's thread.
        std::lock_guard lock(m_mutex);
        for (const auto &operation : std::as_const(m_keyedOperations))
            operation->cancelCommand();
    }
    m_operationQueue.waitUntilAllOperationsAreFinished();
}

void LUNPrivilegedTaskExecutor::executeScript(const QString &path, const QStringList &arguments, Reply completion)
{
    std::unique_lock lock(m_mutex);
    // The path alone is the key: a second request with other arguments is refused too while the
    // first one waits or runs.
    if (m_keyedOperations.contains(path)) {
        lock.unlock();
        if (completion)
            completion(tw::Error(kFileSystemHelperErrorDomain, EBUSY,
                                 QStringLiteral("A command “%1” is already waiting or running.").arg(path)),
                       {});
        return;
    }
    tw::Error refusal;
    const auto command = LUNCommandAllowList::resolve(path, arguments, &refusal);
    if (!command) {
        lock.unlock();
        // A skipped command is an expected outcome, so it is not logged and its reply carries a
        // flag that tells it from a refusal.
        const bool skipped =
            refusal.domain == tw::CommandTable::kErrorDomain && refusal.code == tw::CommandTable::Skipped;
        if (!skipped)
            qWarning("Refused to run “%s”", qPrintable(path));
        if (completion)
            completion(refusal, skipped ? QVariantMap{{kSkippedKey, true}} : QVariantMap{});
        return;
    }
    auto operation = std::make_shared<LUNPrivilegedOperation>(path, command->steps);
    // The operation stores this block, so a shared pointer in it would make the operation keep
    // itself alive.
    std::weak_ptr<LUNPrivilegedOperation> weak = operation;
    operation->setCompletionBlock([this, weak, note = command->note, completion = std::move(completion)] {
        if (auto finished = weak.lock())
            completeOperation(finished, note, completion);
    });
    // Entered before it is queued: a command that ends at once must find its entry to remove, or
    // the path would stay busy.
    m_keyedOperations.insert(path, operation);
    lock.unlock();
    m_operationQueue.addOperation(operation);
}

void LUNPrivilegedTaskExecutor::completeOperation(const std::shared_ptr<LUNPrivilegedOperation> &operation,
                                                  const QString &note, const Reply &completion)
{
    std::lock_guard lock(m_mutex);
    QVariantMap userInfo;
    if (!operation->output().isEmpty())
        userInfo.insert(kOutputKey, operation->output());
    // The note goes only with a command that succeeded.
    if (!note.isEmpty() && !operation->error())
        userInfo.insert(kNoteKey, note);
    if (completion)
        completion(operation->error(), userInfo);
    if (m_keyedOperations.value(operation->path()) == operation)
        m_keyedOperations.remove(operation->path());
}

void LUNPrivilegedTaskExecutor::stateForTaskPath(const QString &path, Reply completion)
{
    bool running = false;
    {
        std::lock_guard lock(m_mutex);
        // A command still waiting in the queue reports false, just as an unknown path does.
        if (const auto operation = m_keyedOperations.value(path))
            running = operation->isRunning();
    }
    if (completion)
        completion(std::nullopt, QVariantMap{{kStateKey, running}});
}

void LUNPrivilegedTaskExecutor::cancelOperationForPath(const QString &path, Reply completion)
{
    std::shared_ptr<LUNPrivilegedOperation> operation;
    {
        std::lock_guard lock(m_mutex);
        // The copied pointer keeps the operation alive once the lock is released, even if it
        // completes meanwhile.
        operation = m_keyedOperations.value(path);
    }
    if (!operation) {
        if (completion)
            completion(tw::Error(kFileSystemHelperErrorDomain, ESRCH,
                                 QStringLiteral("No command “%1” is waiting or running.").arg(path)),
                       {});
        return;
    }
    operation->cancelCommand();
    if (completion)
        completion(tw::Error(kFileSystemHelperErrorDomain, kTaskCancelledCode,
                             genericErrorDescription(kFileSystemHelperErrorDomain, kTaskCancelledCode)),
                   {});
}
