/*
 * Schedules file work so that requests whose paths touch do not overlap. Each public operation
 * wraps a LUNFileOperations call in a closure and hands it to enqueue, which lists it as a Request
 * and lets startReady pass whatever is free to the operation queue. On a worker the closure does
 * the work, reports to the completion and calls finished, which drops the request and runs
 * startReady again for those it held up. The list is shared between callers and workers and is
 * touched only under m_lock; the work and the completions run without it.
 */
#include "LUNFileManager.h"

#include "LUNFileOperations.h"
#include "LUNRestoreRecords.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <memory>

namespace {

// The path as requests are compared: "." and ".." worked out, no doubled or
// trailing "/".
QByteArray comparable(const QByteArray &path)
{
    // "/a/./b/../c/" becomes "/a/c"; a path with no components left becomes "/".
    return "/" + LUNFileOperations::pathComponents(path).join('/');
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    // "/" already ends in the separator, so the test below, which looks for a "/" after the
    // folder's name, would miss its children.
    if (folder == "/")
        return path != "/";
    // The separator check keeps "/ab" from counting as inside "/a"; the size check comes first so
    // that at() stays in range.
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == '/';
}

// Whether two requests' paths touch one item or tree.
bool meet(const std::vector<QByteArray> &a, const std::vector<QByteArray> &b)
{
    return std::any_of(a.begin(), a.end(), [&](const QByteArray &one) {
        return std::any_of(b.begin(), b.end(), [&](const QByteArray &other) {
            return one == other || isInside(one, other) || isInside(other, one);
        });
    });
}

} // namespace

LUNFileManager &LUNFileManager::defaultFileManager()
{
    static LUNFileManager *manager = new LUNFileManager; // lives until the process ends
    return *manager;
}

LUNFileManager::LUNFileManager() : m_operationQueue(QStringLiteral("LUNFileManager"))
{
    m_operationQueue.setMaxConcurrentOperationCount(kMaxRunning);
}

LUNFileManager::~LUNFileManager()
{
    // Workers need m_lock to finish; the wait releases it while it sleeps.
    std::unique_lock lock(m_lock);
    m_ended.wait(lock, [this] { return m_requests.empty(); });
}

void LUNFileManager::enqueue(std::vector<QByteArray> paths, std::function<tw::OptionalError()> work,
                             Completion completion)
{
    // Taken before the loop rewrites the paths, so the completion gets the first path as the
    // caller spelt it.
    const QByteArray replyPath = paths.front();
    bool restorePoints = false;
    for (QByteArray &path : paths) {
        path = comparable(path);
        restorePoints = restorePoints || LUNRestoreRecords::isInsideRestorePoints(path);
    }
    std::lock_guard lock(m_lock);
    m_requests.push_back(Request{std::move(paths), restorePoints, {}, false});
    // The closure needs the iterator of its own entry, so the entry is listed first and its run
    // filled in afterwards. List iterators stay valid while other requests come and go.
    const auto request = std::prev(m_requests.end());
    request->run = [this, request, replyPath, work = std::move(work), completion = std::move(completion)] {
        const tw::OptionalError error = work();
        // Runs before finished, without m_lock: a completion may enqueue more, but a request
        // meeting this one starts only after it returns.
        if (completion)
            completion(QFile::decodeName(replyPath), error);
        finished(request);
    };
    startReady();
}

void LUNFileManager::startReady()
{
    for (auto request = m_requests.begin(); request != m_requests.end(); ++request) {
        if (request->started)
            continue;
        // Earlier requests that are themselves still waiting count too, which keeps arrival order.
        // With a move /a to /b, a copy /b to /c and a removal of /c, the removal waits for the
        // copy although the copy has not started.
        const bool waits = std::any_of(m_requests.begin(), request, [&](const Request &earlier) {
            return (earlier.restorePoints && request->restorePoints) || meet(earlier.paths, request->paths);
        });
        if (waits)
            continue;
        request->started = true;
        // Moved out of the entry, so erasing the entry in finished does not destroy the closure
        // that is running. The block must not run within this call, as finished takes the m_lock
        // held here.
        m_operationQueue.addOperationWithBlock(std::move(request->run));
    }
}

void LUNFileManager::finished(std::list<Request>::iterator request)
{
    std::lock_guard lock(m_lock);
    m_requests.erase(request);
    startReady();
    // Notified with m_lock still held, so a waiting destructor cannot go on and destroy the
    // condition variable during this call.
    m_ended.notify_all();
}

bool LUNFileManager::waitUntilRunningAtMost(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    return m_ended.wait_for(lock, timeout, [&] {
        // Started means handed to the queue, so requests queued beyond kMaxRunning are counted as
        // well.
        return std::size_t(std::count_if(m_requests.begin(), m_requests.end(), [](const Request &request) {
                   return request.started;
               })) <= count;
    });
}

void LUNFileManager::moveItem(const QByteArray &source, const QByteArray &destination, Completion completion)
{
    enqueue({source, destination}, [=] { return LUNFileOperations::moveItem(source, destination); },
            std::move(completion));
}

void LUNFileManager::restoreItem(const QByteArray &source, const QByteArray &destination,
                                 const LUNFileOperations::LeftInPlace &left, Completion completion)
{
    enqueue({source, destination}, [=] { return LUNFileOperations::restoreItem(source, destination, left); },
            std::move(completion));
}

void LUNFileManager::copyItem(const QByteArray &source, const QByteArray &destination, Completion completion,
                              const std::optional<tw::ListedEntry> &listed)
{
    // The closure holds its own copy of the optional, so the pointer stays valid on the worker
    // after the caller's listing is gone.
    enqueue({source, destination},
            [=] { return LUNFileOperations::copyItem(source, destination, listed ? &*listed : nullptr); },
            std::move(completion));
}

void LUNFileManager::removeItem(const QByteArray &path, Completion completion)
{
    enqueue({path}, [=] { return LUNFileOperations::removeItem(path); }, std::move(completion));
}

void LUNFileManager::removeFromRecordedPoint(const QByteArray &path, Completion completion)
{
    enqueue({path}, [=] { return LUNFileOperations::removeFromRecordedPoint(path); }, std::move(completion));
}

void LUNFileManager::removeListed(const QByteArray &path, const tw::ListedEntry &listed, ListedCompletion completion)
{
    // Shared by the work, which fills it, and the completion, which reads it afterwards on the
    // same thread, so it needs no lock.
    auto outcome = std::make_shared<tw::RemovalOutcome>();
    enqueue({path}, [=] { return LUNFileOperations::removeItem(path, &listed, outcome.get()); },
            [=, completion = std::move(completion)](const QString &replyPath, const tw::OptionalError &error) {
                // The wrapper itself is never empty, so enqueue's check cannot notice an empty
                // completion; it is tested here.
                if (completion)
                    completion(replyPath, error, *outcome);
            });
}

void LUNFileManager::moveListed(const QByteArray &source, const QByteArray &destination, const tw::ListedEntry &listed,
                                ListedCompletion completion)
{
    auto outcome = std::make_shared<tw::RemovalOutcome>();
    enqueue({source, destination}, [=] { return LUNFileOperations::moveItem(source, destination, &listed, outcome.get()); },
            [=, completion = std::move(completion)](const QString &replyPath, const tw::OptionalError &error) {
                if (completion)
                    completion(replyPath, error, *outcome);
            });
}

void LUNFileManager::changeMode(quint64 mode, const QByteArray &path, uid_t requester, Completion completion)
{
    // The mode is checked on the worker: one above 07777 comes back as EINVAL through the
    // completion, not from this call.
    enqueue({path}, [=] { return LUNFileOperations::changeMode(mode, path, requester); }, std::move(completion));
}

void LUNFileManager::changeOwner(const QString &owner, const QByteArray &path, uid_t requester, Completion completion)
{
    // The owner is "user:group", looked up on the worker; an empty part leaves that half
    // unchanged, so ":staff" sets only the group.
    enqueue({path}, [=] { return LUNFileOperations::changeOwner(owner, path, requester); }, std::move(completion));
}
