#pragma once
// Runs operations on worker threads of its own, never more than
// maxConcurrentOperationCount at once (default: the number of processor cores).
// Waiting operations start highest queue priority first, in order of addition
// among equals. Cancelled operations still pass through the queue: they skip
// main() and run their completion block.
//
// Threads: every method may be called from any thread, including from an
// operation running on the queue (except the wait methods, which would wait
// for themselves). The destructor waits for the operations already added; call
// cancelAllOperations() first to make that quick.

#include "Platform/Foundation/Operation.h"

#include <QString>
#include <functional>
#include <memory>

namespace tw {

class OperationQueue {
public:
    explicit OperationQueue(QString name = {});
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const;
    void setName(const QString &name);

    // A count below 1 restores the default (the number of processor cores).
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // An operation already on a queue, or already started, is ignored.
    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    // Operations added and not yet finished (waiting or running).
    int operationCount() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace tw
