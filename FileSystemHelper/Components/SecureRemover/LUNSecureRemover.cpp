/*
 * Worker threads take removals from one queue, oldest waiting first, and run each outside the
 * lock. An entry stays queued while its removal runs, so progress and cancel can still find it,
 * and leaves when the operation reports its end to the delegate method, which then replies. The
 * started flag, changed only under the mutex, hands each operation to one thread: a worker, or the
 * caller that cancels it while it waits.
 */
#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemover.h"

#include "core/XPC/LUNHelperProtocol.h"

#include <algorithm>

LUNSecureRemover &LUNSecureRemover::sharedRemover()
{
    // Never destroyed: removals in progress when the process ends are lost.
    static LUNSecureRemover *shared = new LUNSecureRemover(4);
    return *shared;
}

LUNSecureRemover::LUNSecureRemover(int maxConcurrentRemovals)
{
    // Without a worker, removals would wait until cancelled, so 0 or -3 becomes 1.
    const int workers = std::max(1, maxConcurrentRemovals);
    m_workers.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

LUNSecureRemover::~LUNSecureRemover()
{
    // Workers quit without draining the queue, so waiting removals are finished here, already
    // cancelled, to get their replies.
    const auto waiting = cancelMatching(nullptr);
    for (const auto &operation : waiting)
        operation->main();
    {
        // Set under the mutex, so a worker about to sleep cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto &worker : m_workers)
        worker.join();
}

void LUNSecureRemover::workerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto next = m_entries.end();
        m_wake.wait(lock, [&] {
            next = std::find_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !e.started; });
            return m_stopping || next != m_entries.end();
        });
        if (m_stopping)
            return;
        next->started = true;
        // This copy keeps the operation alive: its entry is erased before main() returns, and
        // queue changes can invalidate `next`.
        const auto operation = next->operation;
        // main() ends in removeOperationDidFinish, which takes this mutex: holding it here would
        // deadlock.
        lock.unlock();
        operation->main();
        lock.lock();
    }
}

void LUNSecureRemover::removeItemAtPath(const QString &path, int level, Reply completion,
                                        std::optional<tw::ListedEntry> listed)
{
    LUNSecureRemoveOperationDelegate *delegate = this;
    // A negative level wraps to a huge unsigned value (-1 becomes 4294967295), so it counts as
    // above 2.
    auto operation = std::make_shared<LUNSecureRemoveOperation>(
        path, static_cast<uint>(level), std::move(completion), delegate, std::move(listed));
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(Entry{std::move(operation)});
    }
    m_wake.notify_one();
}

void LUNSecureRemover::progressForPath(const QString &path, Reply completion)
{
    QVariant progress = 0;
    {
        std::lock_guard lock(m_mutex);
        // No early exit: with one path queued twice, at 0.7 and 0.1, the later entry's 0.1 is
        // answered.
        for (const Entry &entry : m_entries) {
            if (entry.operation->path() == path)
                progress = entry.operation->progress();
        }
    }
    if (completion)
        completion(std::nullopt, QVariantMap{{QStringLiteral("progress"), progress}});
}

std::vector<std::shared_ptr<LUNSecureRemoveOperation>> LUNSecureRemover::cancelMatching(const QString *path)
{
    std::vector<std::shared_ptr<LUNSecureRemoveOperation>> waiting;
    std::lock_guard lock(m_mutex);
    for (Entry &entry : m_entries) {
        if (path && entry.operation->path() != *path)
            continue;
        entry.operation->cancel();
        if (!entry.started) {
            // Marked as started so that no worker also runs it once the lock is released.
            entry.started = true;
            waiting.push_back(entry.operation);
        }
    }
    return waiting;
}

void LUNSecureRemover::cancelItem(const QString &path, Reply completion)
{
    // A waiting removal finishes here and now, touching nothing.
    for (const auto &operation : cancelMatching(&path))
        operation->main();
    if (completion)
        completion(std::nullopt, QVariantMap());
}

void LUNSecureRemover::cancelAll(Reply completion)
{
    for (const auto &operation : cancelMatching(nullptr))
        operation->main();
    if (completion)
        completion(std::nullopt, QVariantMap());
}

void LUNSecureRemover::removeOperationDidFinish(LUNSecureRemoveOperation *operation,
                                                const tw::OptionalError &error)
{
    // Leave the queue before replying, so that a query after the reply finds
    // nothing.
    {
        std::lock_guard lock(m_mutex);
        // Matched by address, since two removals may share a path. The thread running main() still
        // holds a reference, so `operation` stays valid below.
        std::erase_if(m_entries, [operation](const Entry &e) { return e.operation.get() == operation; });
    }
    // A success that could only unlink some files says so beside it.
    QVariantMap userInfo;
    if (!operation->note().isEmpty())
        userInfo.insert(LUNHelperProtocol::kNoteKey, operation->note());
    if (const auto &outcome = operation->outcome())
        userInfo.insert(tw::RemovalOutcome::kReplyKey, outcome->toMap());
    if (operation->callback())
        operation->callback()(error, userInfo);
}
