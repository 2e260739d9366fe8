#pragma once
// The helper's target of "FileManager" requests: copies, moves and removes
// items and changes their mode or owner, as root, one operation at a time in
// arrival order (one queue of width 1 for every client). Each call only
// enqueues and returns; the completion runs once, on the queue's thread, with
// the path concerned and the error of the failing step or none.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/OperationQueue.h"

#include <QString>
#include <functional>
#include <sys/types.h>

class LUNFileManager {
public:
    using Completion = std::function<void(const QString &path, const tw::OptionalError &error)>;

    static LUNFileManager &defaultFileManager();

    // Paths are the file system's bytes (see LUNFileOperations).
    void moveItem(const QByteArray &source, const QByteArray &destination, Completion completion);
    void copyItem(const QByteArray &source, const QByteArray &destination, Completion completion);
    void removeItem(const QByteArray &path, Completion completion);
    // requester: the uid of the user the request comes from.
    void changeMode(quint64 mode, const QByteArray &path, uid_t requester, Completion completion);
    void changeOwner(const QString &owner, const QByteArray &path, uid_t requester, Completion completion);

private:
    LUNFileManager();
    void enqueue(const QByteArray &path, std::function<tw::OptionalError()> work, Completion completion);

    tw::OperationQueue m_operationQueue;
};
