#pragma once
// The helper's target of "PrivilegedTask" requests: runs allowed commands as
// root one at a time, in request order, keyed by the path the request names.
// While a path's command waits or runs, it answers state queries for it and
// can cancel it; a second run request for that path is answered with an
// error. Replies: see LUNPrivilegedOperation for the error of a command; the
// user-info holds {"output": text} when the command wrote to its standard
// output.
//
// Thread-safe: requests may arrive on any thread; completions run on the
// queue's thread, or on the caller's for answers given at once.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/OperationQueue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>

class LUNPrivilegedOperation;

class LUNPrivilegedTaskExecutor {
public:
    using Reply = std::function<void(const tw::OptionalError &error, const QVariantMap &userInfo)>;

    static LUNPrivilegedTaskExecutor &sharedExecutor();
    LUNPrivilegedTaskExecutor();
    ~LUNPrivilegedTaskExecutor();

    void executeScript(const QString &path, const QStringList &arguments, Reply completion);
    // {"state": true while the command of the path runs, else false}.
    void stateForTaskPath(const QString &path, Reply completion);
    // Known path: cancels it and answers at once with error 3072. Unknown
    // path: answers at once with an error (ESRCH) that says so.
    void cancelOperationForPath(const QString &path, Reply completion);

private:
    void completeOperation(const std::shared_ptr<LUNPrivilegedOperation> &operation, const QString &note,
                           const Reply &completion);

    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<LUNPrivilegedOperation>> m_keyedOperations;
    tw::OperationQueue m_operationQueue;
};
