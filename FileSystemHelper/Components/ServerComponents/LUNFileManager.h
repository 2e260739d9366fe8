#pragma once
// The helper's target of "FileManager" requests: copies, moves and removes
// items and changes their mode or owner, as root. Each call only enqueues and
// returns; the completion runs once, on a worker thread, with the path
// concerned and the error of the failing step or none.
//
// Requests whose paths are apart run at once, side by side (up to
// kMaxRunning), so one that waits on a mount that does not answer holds up
// no other. A request whose paths meet those of an earlier one that has not
// ended (the same path, or one inside the other) waits for it: requests on
// one item or tree run in arrival order, one after another; so do all
// requests into and out of restore points, whose records the helper keeps
// per point (LUNRestoreRecords). Paths are compared as spelt, "." and ".."
// worked out.
//
// Thread-safe. The destructor waits for every request it took.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ListedEntry.h"
#include "LUNFileOperations.h"
#include "Platform/Foundation/OperationQueue.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <sys/types.h>
#include <vector>

class LUNFileManager {
public:
    using Completion = std::function<void(const QString &path, const tw::OptionalError &error)>;

    // At most this many requests run at once; the rest wait in arrival order.
    static constexpr int kMaxRunning = 16;

    static LUNFileManager &defaultFileManager();

    LUNFileManager();
    ~LUNFileManager();
    LUNFileManager(const LUNFileManager &) = delete;
    LUNFileManager &operator=(const LUNFileManager &) = delete;

    // Paths are the file system's bytes (see LUNFileOperations).
    void moveItem(const QByteArray &source, const QByteArray &destination, Completion completion);
    void copyItem(const QByteArray &source, const QByteArray &destination, Completion completion,
                  const std::optional<tw::ListedEntry> &listed = std::nullopt);
    void removeItem(const QByteArray &path, Completion completion);
    // A restore point the helper's records name, or what lies in it, without
    // a listing (LUNFileOperations::removeFromRecordedPoint).
    void removeFromRecordedPoint(const QByteArray &path, Completion completion);
    // With what a list showed of the item (LUNFileOperations): the
    // completion gets what went and what stayed as well.
    using ListedCompletion =
        std::function<void(const QString &path, const tw::OptionalError &error, const tw::RemovalOutcome &outcome)>;
    void removeListed(const QByteArray &path, const tw::ListedEntry &listed, ListedCompletion completion);
    void moveListed(const QByteArray &source, const QByteArray &destination, const tw::ListedEntry &listed,
                    ListedCompletion completion);
    // A restore that may replace what a tool left in the item's place
    // (LUNFileOperations::restoreItem).
    void restoreItem(const QByteArray &source, const QByteArray &destination, const LUNFileOperations::LeftInPlace &left,
                     Completion completion);
    // requester: the uid of the user the request comes from.
    void changeMode(quint64 mode, const QByteArray &path, uid_t requester, Completion completion);
    void changeOwner(const QString &owner, const QByteArray &path, uid_t requester, Completion completion);

    // Waits until at most `count` requests run (started and not yet ended);
    // false when that did not happen within `timeout`. For tests of what waits.
    bool waitUntilRunningAtMost(std::size_t count, std::chrono::milliseconds timeout);

private:
    struct Request {
        std::vector<QByteArray> paths; // as compared: absolute, "." and ".." worked out
        bool restorePoints = false;    // one of them lies in a restore point
        std::function<void()> run;
        bool started = false;
    };

    void enqueue(std::vector<QByteArray> paths, std::function<tw::OptionalError()> work, Completion completion);
    void startReady(); // with m_lock held
    void finished(std::list<Request>::iterator request);

    std::mutex m_lock;
    std::condition_variable m_ended;
    std::list<Request> m_requests; // arrival order; a started one stays until it ends
    tw::OperationQueue m_operationQueue;
};
